// The settings of a call as the solver takes them: amounts copied out of the call's int
// and float objects, with a TypeError that names the parameter for anything else.
#pragma once

#include "capi/ref.hpp"
#include "odds/settings.hpp"

#include <optional>

namespace varnel::odds::module {

// The float value of an int or a float; bool is refused like any other type.
double amount(PyObject* value, const char* function, const char* parameter);

// None for no table maximum, an amount otherwise.
std::optional<double> table_max(PyObject* value, const char* function);

// An int from the multipliers the solver supports; TypeError or ValueError otherwise.
int multiplier(PyObject* value, const char* function);

// The base unit left at 0: each candidate fills it in.
OddsSettings shared_settings(PyObject* balance, PyObject* goal, PyObject* stop_loss,
                             PyObject* table_maximum, PyObject* stake_multiplier,
                             const char* function);

}  // namespace varnel::odds::module
