// What a table accepts as settings, the one set of rules that the module, the tool and the
// demo (through the module) apply before any solve. Each rule is worded as the end of a
// sentence that begins with the setting's name, so that every entry point says the same:
// "--balance must be more than 0, got '-1'", "odds() argument 'initial_balance' must be more
// than 0, got -1".
#pragma once

#include "odds/solver/settings.hpp"

#include <optional>
#include <string>

namespace varnel::odds {

enum class Setting { base_unit, initial_balance, goal, max_loss, table_max, multiplier, sessions };

// The setting's keyword in the modules ("initial_balance").
const char* keyword_of(Setting setting);

// The rule `value` breaks for `setting` ("must be more than 0"), or nothing. An amount must
// be finite and at most max_amount in size; the base unit, the balance and the table
// maximum more than 0, the goal and the stop-loss 0 or more; the multiplier a whole number
// from 2 to 20; the sessions of a season a whole number from 1 to max_sessions.
std::optional<std::string> broken_rule(Setting setting, double value);

struct BrokenSetting {
  Setting setting;
  std::string rule;
  double value;
};

// The first setting of `settings` that breaks its rule, or nothing.
std::optional<BrokenSetting> first_broken_setting(const OddsSettings& settings);

// A season's rule besides: each session starts only while the bankroll covers the
// stop-loss, so the first must, the amounts rounded to cents as the run rounds them. The
// stop-loss where it does not, else nothing.
std::optional<BrokenSetting> broken_season_rule(const OddsSettings& settings);

}  // namespace varnel::odds
