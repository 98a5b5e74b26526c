// The simulated run's arithmetic and continuation test on doubles, step for step as the
// simulator computes them, with the live run's table-limit clause when a table maximum is
// given.
#pragma once

#include "core/stake_ladder.hpp"
#include "odds/solver/settings.hpp"

#include <array>
#include <optional>

namespace varnel::odds {

// Why a run stops, in the order the continuation test checks.
enum class Ending { goal, stop_loss, table_limit };

// No run with a supported base unit gets near the ladder's top.
inline constexpr int top_level = core::StakeGrowth::top_level;

class RunRules {
 public:
  explicit RunRules(const OddsSettings& settings);

  double start_balance() const { return start_balance_; }
  double target() const { return target_; }
  double floor() const { return floor_; }
  double base_unit() const { return base_unit_; }

  // round(11 * multiplier**(counter - 1) * base_unit, 2)
  double stake(int counter) const { return stakes_.at(counter); }

  // The condition that fails before a spin at `counter` with this balance, if any.
  std::optional<Ending> ending(double balance, int counter) const;

  // The balance once the stake of `counter` is placed: round(balance - stake, 2).
  double after_stake(double balance, int counter) const;
  // The balance after a win at `counter`: round(after_stake + 12 * (stake / 11), 2).
  double after_win(double after_stake, int counter) const;

 private:
  double base_unit_;
  double start_balance_;
  double target_;
  double floor_;
  std::optional<double> table_max_;
  std::array<double, top_level + 1> stakes_{};
  std::array<double, top_level + 1> street_stakes_{};  // multiplier**(counter - 1) * base_unit
};

}  // namespace varnel::odds
