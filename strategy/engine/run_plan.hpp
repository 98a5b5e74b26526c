// The fixed quantities of simulated runs with given settings (the rounded amounts, and the
// placing threshold and outcomes of each progression level), in whole cents, for the
// settings where cents are proven to reproduce the interpreter's arithmetic exactly.
#pragma once

#include "core/run_amounts.hpp"
#include "core/stake_ladder.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace varnel::engine {

// 32 bytes, so that the runs find a level by a shift of the counter.
struct alignas(32) Level {
  std::int64_t threshold;  // least balance at which this level's stake is placed
  // What a spin at this level does to the balance: [0] a loss, -stake; [1] a win, -stake +
  // round((street_payout + 1) * (stake / covered_streets), 2), with stake the level's
  // total_stake (core/stake_ladder.hpp).
  std::array<std::int64_t, 2> change;
};

class RunPlan {
 public:
  // Beyond these the proofs below do not hold and the generic path runs instead.
  static constexpr double amount_limit = 0x1p33;  // |amount|, about 8.6e9
  static constexpr int level_limit = core::level_limit;

  // Empty when the settings lie outside what the plan can reproduce: a base unit that is
  // not positive, an amount beyond amount_limit (or not finite), or a stake ladder that is
  // still open at level_limit.
  // The amounts are Varnel_Simulator's int or float arguments, each exact as a double.
  static std::optional<RunPlan> prepare(const core::RunAmounts<double>& settings) noexcept;

  // The initial balance, goal and stop-loss as Varnel_Simulator rounds them to cents.
  double initial_balance() const noexcept { return initial_balance_; }
  double goal() const noexcept { return goal_; }
  double max_loss() const noexcept { return max_loss_; }

  std::int64_t start() const noexcept { return start_; }
  // A run goes on while its balance is below the target, and answers "yes" at or above it.
  std::int64_t target() const noexcept { return target_; }
  // The level for `counter`, from 1 up to the first level whose stake can never be placed
  // (its threshold is above every balance).
  const Level& level(int counter) const noexcept { return levels_[counter]; }
  // The first level whose stake is never placed, at most level_limit.
  int last_level() const noexcept { return last_level_; }

 private:
  RunPlan() = default;

  double initial_balance_ = 0;
  double goal_ = 0;
  double max_loss_ = 0;
  std::int64_t start_ = 0;
  std::int64_t target_ = 0;
  int last_level_ = 0;
  std::array<Level, level_limit + 1> levels_{};  // by counter; [0] unused
};

}  // namespace varnel::engine
