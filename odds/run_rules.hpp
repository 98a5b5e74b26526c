// The simulated run's arithmetic and continuation test on doubles, step for step as the
// simulator computes them, with the live run's table-limit clause when a table maximum is
// given.
#pragma once

#include <array>
#include <optional>

#include "odds/settings.hpp"

namespace varnel::odds {

// Why a run stops, in the order the continuation test checks.
enum class Ending { goal, stop_loss, table_limit };

// 11**18 is the largest power that a 64-bit integer holds and so converts to the double
// Python's int * float arithmetic gives; no run with a supported base unit gets near it.
inline constexpr int max_level = 18;

class RunRules {
 public:
  explicit RunRules(const OddsSettings& settings);

  double start_balance() const { return start_balance_; }
  double target() const { return target_; }
  double floor() const { return floor_; }
  double base_unit() const { return base_unit_; }

  // round(11**level * base_unit, 2)
  double stake(int level) const { return stakes_.at(level); }

  // The condition that fails before a spin at `level` with this balance, if any.
  std::optional<Ending> ending(double balance, int level) const;

  // The balance once the stake of `level` is placed: round(balance - stake, 2).
  double after_stake(double balance, int level) const;
  // The balance after a win at `level`: round(after_stake + 12 * (stake / 11), 2).
  double after_win(double after_stake, int level) const;

 private:
  double base_unit_;
  double start_balance_;
  double target_;
  double floor_;
  std::optional<double> table_max_;
  std::array<double, max_level + 1> stakes_{};
  std::array<double, max_level + 1> street_stakes_{};  // 11**(level - 1) * base_unit
};

}  // namespace varnel::odds
