// The settings of one run as a player states them, before the run's own rounding: the four
// amounts (the initial balance, the goal and the stop-loss rounded to cents on entry, as the
// simulator does), and what the odds add to the simulator's run.
#pragma once

#include "core/game_rules.hpp"
#include "core/run_amounts.hpp"

#include <optional>

namespace varnel::odds {

struct OddsSettings : core::RunAmounts<double> {
  std::optional<double> table_max;  // largest stake per street; none: no table limit
  // The stakes grow by this after a loss, from 2 to 20.
  int multiplier = core::stake_growth;
};

}  // namespace varnel::odds
