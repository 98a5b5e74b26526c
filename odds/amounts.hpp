// The settings of a call as the solver takes them: amounts copied out of the call's int
// and float objects, with a TypeError that names the parameter for anything else and a
// ValueError for a value that breaks its rule (setting_rules.hpp).
#pragma once

#include "capi/arguments.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/settings.hpp"

#include <optional>

namespace varnel::odds::module {

// The float value of an int or a float (capi::amount_argument), within the rule of
// `setting`.
double amount(const capi::Callable& callable, Setting setting, PyObject* value);

// The settings of odds() and its kin; the base unit left at 0 where `base_unit` is null
// (each candidate fills it in).
OddsSettings settings_of(const capi::Callable& callable, PyObject* base_unit,
                         PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                         PyObject* table_maximum, PyObject* stake_multiplier);

// The sessions of a season: an int (TypeError otherwise) within the rule of
// Setting::sessions.
int sessions_of(const capi::Callable& callable, PyObject* sessions);

// A season's own rule (broken_season_rule()) over the settings of `max_loss`.
void check_season(const capi::Callable& callable, const OddsSettings& settings,
                  PyObject* max_loss);

}  // namespace varnel::odds::module
