/*
 * Follows an unbroken run of losses, recording what a win at each level would leave.
 */
#include "odds/cycle.hpp"

namespace varnel::odds {

Cycle play_cycle(const RunRules& rules, double balance) {
  Cycle cycle;
  for (int level = 1;; ++level) {
    const double after_stake = rules.after_stake(balance, level);
    cycle.win_balances.at(level - 1) = rules.after_win(after_stake, level);
    cycle.levels = level;
    balance = after_stake;
    // Asks about the next level, so level 1 is played without this check.
    if (const auto ending = rules.ending(balance, level + 1)) {
      cycle.end_balance = balance;
      cycle.ending = *ending;
      return cycle;
    }
  }
}

}  // namespace varnel::odds
