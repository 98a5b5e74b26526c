#include "odds/solver/run_rules.hpp"

#include "core/round2.hpp"
#include "core/stake_ladder.hpp"

namespace varnel::odds {

using core::round2;

RunRules::RunRules(const OddsSettings& settings) : base_unit_(settings.base_unit) {
  const double initial_balance = round2(settings.initial_balance);
  start_balance_ = round2(initial_balance);
  const double max_loss = round2(settings.max_loss);
  const double goal = round2(settings.goal);
  target_ = initial_balance + goal;
  floor_ = initial_balance - max_loss;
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
  if (!(balance >= floor_ + stake(counter))) {
    return Ending::stop_loss;
  }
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
