// The settings of a call as the solver takes them: amounts copied out of the call's int
// and float objects, with a TypeError that names the parameter for anything else and a
// ValueError for a value that breaks its rule (setting_rules.hpp).
#pragma once

#include "capi/arguments.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/settings.hpp"

#include <optional>
#include <vector>

namespace varnel::odds::module {

// The float value of an int or a float (capi::amount_argument), within the rule of
// `setting`.
double amount(const capi::Callable& callable, Setting setting, PyObject* value);

// The settings of odds() and its kin; the base unit, the goal and the stop-loss left at 0
// where they are null (each candidate, each cell fills them in).
OddsSettings settings_of(const capi::Callable& callable, PyObject* base_unit,
                         PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                         PyObject* table_maximum, PyObject* stake_multiplier);

// The sessions of a season: an int (TypeError otherwise) within the rule of
// Setting::sessions.
int sessions_of(const capi::Callable& callable, PyObject* sessions);

// A season's own rule (broken_season_rule()) over the settings of `max_loss`.
void check_season(const capi::Callable& callable, const OddsSettings& settings,
                  PyObject* max_loss);

// An iterable of amounts, iterated once into a list of ours (which no other code can
// change), and their values: a TypeError naming `parameter` for anything else.
struct AmountList {
  capi::Ref listed;
  std::vector<double> amounts;
};
AmountList amount_list(const capi::Callable& callable, const char* parameter, PyObject* iterable);

}  // namespace varnel::odds::module
