/*
 * Precomputes the stakes, target and floor of a run, then answers from them whether a spin may be
 * placed and what it does to the balance. Each balance it computes is rounded to cents, while
 * target and floor stay unrounded sums.
 */
#include "odds/run_rules.hpp"

#include <cstdint>

#include "strategy/analysis/engine/round2.hpp"

namespace varnel::odds {

using engine::round2;

RunRules::RunRules(const OddsSettings& settings) : base_unit_(settings.base_unit) {
  const double initial_balance = round2(settings.initial_balance);
  start_balance_ = round2(initial_balance);
  const double stop_loss = round2(settings.stop_loss);
  const double goal = round2(settings.goal);
  target_ = initial_balance + goal;
  floor_ = initial_balance - stop_loss;
  table_max_ = settings.table_max;
  // Python multiplies an int by a float through float(int): the conversion of the exact
  // power, which the 64-bit integer's conversion reproduces.
  std::uint64_t power = 1;  // 11**(level - 1)
  for (int level = 1; level <= max_level; ++level) {
    // With a base unit of 0.5, level 1 gets 0.5 per street and 5.5 in all, level 2 gets 5.5 and
    // 60.5.
    street_stakes_[level] = static_cast<double>(power) * base_unit_;
    power *= 11;
    stakes_[level] = round2(static_cast<double>(power) * base_unit_);
  }
}

std::optional<Ending> RunRules::ending(double balance, int level) const {
  if (!(balance < target_)) {
    return Ending::goal;
  }
  // A balance exactly equal to floor plus stake may still play.
  if (!(balance >= floor_ + stake(level))) {
    return Ending::stop_loss;
  }
  if (table_max_ && !(street_stakes_.at(level) <= *table_max_)) {
    return Ending::table_limit;
  }
  return std::nullopt;
}

double RunRules::after_stake(double balance, int level) const {
  return round2(balance - stake(level));
}

double RunRules::after_win(double after_stake, int level) const {
  return round2(after_stake + 12.0 * (stake(level) / 11.0));
}

}  // namespace varnel::odds
