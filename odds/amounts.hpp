// The settings of a call as the solver takes them: amounts copied out of the call's int
// and float objects, with a TypeError that names the parameter for anything else and a
// ValueError for a value that breaks its rule (setting_rules.hpp).
#pragma once

#include "capi/ref.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/settings.hpp"

#include <optional>

namespace varnel::odds::module {

// The float value of an int or a float, within the rule of `setting`; bool is refused like
// any other type.
double amount(PyObject* value, const char* function, Setting setting);

// The float value of an int or a float, without any rule; the TypeError names `parameter`.
double any_amount(PyObject* value, const char* function, const char* parameter);

// The settings of odds() and its kin; the base unit left at 0 where `base_unit` is null
// (each candidate fills it in).
OddsSettings settings_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss, PyObject* table_maximum, PyObject* stake_multiplier,
                         const char* function);

}  // namespace varnel::odds::module
