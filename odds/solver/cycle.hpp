// One cycle of the progression from a level-1 balance: spins at levels 1, 2, ... until a
// win brings the run back to level 1 or the continuation test stops it mid-streak.
#pragma once

#include "odds/solver/run_rules.hpp"

#include <array>

namespace varnel::odds {

struct Cycle {
  int levels = 0;  // spins the streak can place: a win can come at levels 1 to `levels`
  // [counter - 1]: the balance, back at level 1, after the losses before level `counter`
  // and a win there
  std::array<double, top_level> win_balances{};
  double end_balance = 0;  // the balance after losing all `levels` spins
  Ending ending{};         // the condition that then stops the run
};

// `balance` must pass the continuation test at level 1.
Cycle play_cycle(const RunRules& rules, double balance);

}  // namespace varnel::odds
