/*
 * Plays one losing streak level by level, recording at each level the balance a win there would
 * give.
 */
#include "odds/solver/cycle.hpp"

namespace varnel::odds {

Cycle play_cycle(const RunRules& rules, double balance) {
  Cycle cycle;
  for (int counter = 1;; ++counter) {
    const double after_stake = rules.after_stake(balance, counter);
    cycle.win_balances.at(counter - 1) = rules.after_win(after_stake, counter);
    cycle.levels = counter;
    balance = after_stake;
    // Losing this level leads to the next, so the next level's stake is tested.
    if (const auto ending = rules.ending(balance, counter + 1)) {
      cycle.end_balance = balance;
      cycle.ending = *ending;
      return cycle;
    }
  }
}

}  // namespace varnel::odds
