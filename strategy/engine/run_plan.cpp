// Why whole cents reproduce the interpreter, under the plan's limits.
//
// The interpreter computes a run with ints and floats. With every amount an exact double of
// magnitude at most 2^33, each int that arises (sums of amounts, stakes covered_streets *
// stake_growth**(k - 1) * base_unit of the levels that can be placed, the balance before the
// first win) stays below 2^53, so the int arithmetic, the int-to-float conversions and the
// int/float comparisons all give what the same operations on doubles give. A run is
// therefore the double arithmetic below.
//
// Every value round(x, 2) returns is D(n / 100), the double nearest to n cents. Balances
// stay below 2^36 in magnitude (they lie between the floor and the target plus one win),
// so a double sum or difference of such values is within 10 * 2^36 * 2^-53 < 0.0001 of the
// exact cents value:
// - round(D(b/100) - D(s/100), 2) is D((b - s) / 100), the difference being within a
//   hundredth of a cent of b - s cents;
// - with covered_streets 11 and street_payout 11 (core/game_rules.hpp), a win is
//   round(D(b/100) + 12 * (D(s/100) / 11), 2), which is D((b + c) / 100) with c the integer
//   nearest to 12 s / 11: its fraction is a multiple of 1/11, never nearer than 1/22 to a
//   half cent, so the rounding errors cannot move it across one.
// Comparisons of D(b/100) with a fixed double t agree with b >= least n such that
// D(n/100) >= t, since D is increasing. So a run is the integer arithmetic of run_series.
#include "strategy/engine/run_plan.hpp"

#include "core/cents.hpp"
#include "core/stake_ladder.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace varnel::engine {

// Every step above assumes each double operation is rounded once, as on SSE2 or any
// IEEE machine without excess precision.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double at each step");

namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

bool within_limit(double amount) noexcept {
  return std::fabs(amount) <= RunPlan::amount_limit;  // false for NaN as well
}

}  // namespace

std::optional<RunPlan> RunPlan::prepare(const core::RunAmounts<double>& settings) noexcept {
  if (!(settings.base_unit > 0.0) || !within_limit(settings.base_unit) ||
      !within_limit(settings.initial_balance) || !within_limit(settings.goal) ||
      !within_limit(settings.max_loss)) {
    return std::nullopt;
  }
  RunPlan plan;
  const core::EnteredAmounts entered = core::entered_amounts(settings);
  plan.initial_balance_ = entered.initial_balance;
  plan.max_loss_ = entered.max_loss;
  plan.goal_ = entered.goal;
  const std::optional<std::int64_t> start = core::cents_of(entered.start_balance);
  if (!start) {
    return std::nullopt;
  }
  plan.start_ = *start;
  const double target = entered.target();
  const double floor = entered.floor();
  plan.target_ = core::least_cents_reaching(target);

  for (int counter = 1; counter <= level_limit; ++counter) {
    const double stake = core::total_stake(counter, settings.base_unit);
    const double threshold = floor + stake;
    Level& level = plan.levels_[counter];
    if (threshold >= target) {
      // A run places a stake only while its balance is below the target, so this stake is
      // never placed, nor any larger one of the levels above.
      level.threshold = never;
      plan.last_level_ = counter;
      return plan;
    }
    const std::optional<std::int64_t> stake_cents = core::cents_of(stake);
    if (!stake_cents) {
      return std::nullopt;
    }
    // Nearest to (street_payout + 1) s / covered_streets; an odd divisor leaves no tie.
    static_assert(core::covered_streets % 2 == 1);
    const std::int64_t credit =
        ((core::street_payout + 1) * *stake_cents + core::covered_streets / 2) /
        core::covered_streets;
    level.threshold = core::least_cents_reaching(threshold);
    level.change = {-*stake_cents, credit - *stake_cents};
  }
  return std::nullopt;
}

}  // namespace varnel::engine
