/*
 * Computes the amounts and both stake tables once, so later calls look up a level and leave
 * rounding to core. Before a spin comes ending(), then after_stake(), whose result after_win()
 * takes if the spin wins.
 */
#include "odds/solver/run_rules.hpp"

#include "core/run_amounts.hpp"
#include "core/stake_ladder.hpp"

namespace varnel::odds {

RunRules::RunRules(const OddsSettings& settings) : base_unit_(settings.base_unit) {
  const core::EnteredAmounts entered = core::entered_amounts(settings);
  start_balance_ = entered.start_balance;
  target_ = entered.target();
  floor_ = entered.floor();
  table_max_ = settings.table_max;
  const core::StakeGrowth growth(settings.multiplier);
  for (int counter = 1; counter <= top_level; ++counter) {
    street_stakes_[counter] = growth.street_stake(counter, base_unit_);
    stakes_[counter] = growth.total_stake(counter, base_unit_);
  }
}

std::optional<Ending> RunRules::ending(double balance, int counter) const {
  if (!(balance < target_)) {
    return Ending::goal;
  }
  // A balance of exactly floor plus stake still plays.
  if (!(balance >= floor_ + stake(counter))) {
    return Ending::stop_loss;
  }
  // The limit applies per street: with base unit 1 and multiplier 2, level 3 compares 4, not the
  // total of 44.
  if (table_max_ && !(street_stakes_.at(counter) <= *table_max_)) {
    return Ending::table_limit;
  }
  return std::nullopt;
}

double RunRules::after_stake(double balance, int counter) const {
  return core::after_stake(balance, stake(counter));
}

double RunRules::after_win(double after_stake, int counter) const {
  return core::after_win(after_stake, stake(counter));
}

}  // namespace varnel::odds
