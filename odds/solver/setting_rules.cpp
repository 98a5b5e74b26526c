/*
 * Judges settings one value at a time and hands back the broken rule as text instead of throwing,
 * so the caller words the refusal. first_broken_setting() runs broken_rule() over a run's settings
 * and stops at the first failure. The session count is no part of OddsSettings and needs its own
 * broken_rule() call. broken_season_rule() compares two amounts without checking either, so
 * solve_season() calls it last.
 */
#include "odds/solver/setting_rules.hpp"

#include "core/round2.hpp"
#include "core/stake_ladder.hpp"
#include "odds/solver/season.hpp"
#include "odds/solver/solver.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace varnel::odds {

const char* keyword_of(Setting setting) {
  switch (setting) {
    case Setting::base_unit: return "base_unit";
    case Setting::initial_balance: return "initial_balance";
    case Setting::goal: return "goal";
    case Setting::max_loss: return "max_loss";
    case Setting::table_max: return "table_max";
    case Setting::multiplier: return "multiplier";
    case Setting::sessions: return "sessions";
  }
  return "";
}

std::optional<std::string> broken_rule(Setting setting, double value) {
  if (setting == Setting::sessions) {
    // A NaN fails these comparisons and so gets the rule; 2.5 is in range but differs from its
    // floor, 2.
    if (value >= 1 && value <= max_sessions && value == std::floor(value)) {
      return std::nullopt;
    }
    return "must be a whole number from 1 to " + std::to_string(max_sessions);
  }
  if (setting == Setting::multiplier) {
    if (value >= core::StakeGrowth::min_multiplier && value <= core::StakeGrowth::max_multiplier &&
        value == std::floor(value)) {
      return std::nullopt;
    }
    return "must be a whole number from " + std::to_string(core::StakeGrowth::min_multiplier) +
           " to " + std::to_string(core::StakeGrowth::max_multiplier);
  }
  // Must come before the size test: a NaN compares false there and would pass it.
  if (!std::isfinite(value)) {
    return "must be a finite number";
  }
  if (std::fabs(value) > max_amount) {
    // The cast keeps std::to_string from printing six decimals.
    return "must be at most " + std::to_string(static_cast<long long>(max_amount));
  }
  // A goal or a stop-loss of 0 is a run that ends at once; a stake, a balance or a table
  // limit of 0 is none a table plays.
  const bool zero_allowed = setting == Setting::goal || setting == Setting::max_loss;
  // For a goal, -0.0 passes, as it is not below 0; for a balance it is refused.
  if (zero_allowed ? value < 0 : !(value > 0)) {
    return zero_allowed ? "must be 0 or more" : "must be more than 0";
  }
  return std::nullopt;
}

std::optional<BrokenSetting> first_broken_setting(const OddsSettings& settings) {
  const std::pair<Setting, std::optional<double>> values[] = {
      {Setting::base_unit, settings.base_unit},
      {Setting::initial_balance, settings.initial_balance},
      {Setting::goal, settings.goal},
      {Setting::max_loss, settings.max_loss},
      {Setting::table_max, settings.table_max},  // none: no table limit, no rule
      {Setting::multiplier, settings.multiplier},
  };
  for (const auto& [setting, value] : values) {
    if (!value) {
      continue;
    }
    if (auto rule = broken_rule(setting, *value)) {
      return BrokenSetting{setting, *std::move(rule), *value};
    }
  }
  return std::nullopt;
}

std::optional<BrokenSetting> broken_season_rule(const OddsSettings& settings) {
  // Equal amounts pass: a stop-loss of 100.004 against a balance of 100 compares as 100 with 100.
  if (core::round2(settings.max_loss) > core::round2(settings.initial_balance)) {
    return BrokenSetting{Setting::max_loss, "must be at most the initial balance",
                         settings.max_loss};
  }
  return std::nullopt;
}

}  // namespace varnel::odds
