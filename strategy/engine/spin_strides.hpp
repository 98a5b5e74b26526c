// Several spins at a time: for each level, the outcomes of the next `spins` draws (a
// stride) looked up in a table of what they do, wherever the run's two tests pass before
// each spin of its own. Every run starts from the same balance at level 1, so a stride
// also goes on past a run that ends, whatever its balance, where the level reached cannot
// be placed: the runs after it in the stride are the same for every balance.
#pragma once

#include "strategy/engine/run_plan.hpp"

#include <bit>
#include <cstdint>
#include <memory>

namespace varnel::engine {

class SpinStrides {
 public:
  static constexpr int spins = 8;
  static constexpr std::uint64_t patterns = std::uint64_t{1} << spins;

  // The balances from `lowest` on, `span` of them (none for 0).
  struct Balances {
    std::int64_t lowest;
    std::uint64_t span;

    // One unsigned compare, exact: either `lowest` is the least int64_t, below which no
    // balance lies, or it and the range's end are balances of real amounts, far inside
    // +-2^62, so that a balance below `lowest` wraps, modulo 2^64, past any such span.
    bool hold(std::int64_t balance) const noexcept {
      return static_cast<std::uint64_t>(balance) - static_cast<std::uint64_t>(lowest) < span;
    }
  };

  // `spins` spins from one level, by their outcomes (bit i for spin i, 1 for a win).
  // 32 bytes, so that a stride is found by a shift (see index()).
  struct alignas(32) Stride {
    // The balance after the stride is `change` plus the balance before where no run ends
    // in it, and `change` alone where runs end in it: the last run begun there starts from
    // the start balance, whatever the balance before.
    std::int64_t change;
    // The balances from which the runs' loop takes the stride in one step, with one test.
    // Each is a balance from which every spin of the run under way is placed (before each,
    // the balance is below the target and at or above its level's threshold). Where runs
    // end in the stride, they are there only when ends_in_line(), and else in past_run_end.
    Balances taken_from;
    // Runs ended in the stride, and of them those that reached the target.
    std::int16_t ended;
    std::int16_t successes;
    // Where runs end in the stride: the spin at which the last run begun in it started.
    std::int16_t restart;
    // The counter after the stride. Where no run ends in it, the runs' loop takes it from
    // counter_after() instead, which waits on no load.
    std::int16_t counter;
  };

  // The strides of every level the plan places. Without the memory for them there are
  // none, and the runs are played spin by spin.
  explicit SpinStrides(const RunPlan& plan) noexcept;

  const RunPlan& plan() const noexcept { return plan_; }
  bool built() const noexcept { return strides_ != nullptr; }

  // Whether runs end in many strides (as where a loss at level 1 already ends a run): then
  // the runs' loop takes every stride in one way, without a branch that would mispredict
  // at each end, and a stride in which runs end is taken from its balances too.
  bool ends_in_line() const noexcept { return ends_in_line_; }

  // `counter` from 1 up to the plan's last level.
  const Stride& stride(int counter, std::uint64_t outcomes) const noexcept {
    return strides_[index(counter, outcomes)];
  }

  // For a stride in which runs end, the balances from which the spins of the run under way
  // before its end are placed; none for the others.
  const Balances& past_run_end(int counter, std::uint64_t outcomes) const noexcept {
    return past_run_end_[index(counter, outcomes)];
  }

  // The counter after a stride in which no run ends: one more than the losses since its
  // last win, or `counter` + spins without one. Computed from the outcomes alone, so that
  // finding the next stride waits on no load.
  static int counter_after(int counter, std::uint64_t outcomes) noexcept {
    // The last win is the highest bit set, at spin 63 - countl_zero; the losses after it,
    // spins - 1 - that, are one fewer than the counter.
    const int after_last_win = std::countl_zero(outcomes) - (63 - spins);
    return outcomes != 0 ? after_last_win : counter + spins;
  }

 private:
  // The outcomes are below `patterns`, so this is (counter << spins) | outcomes.
  static std::size_t index(int counter, std::uint64_t outcomes) noexcept {
    return static_cast<std::size_t>(counter) * patterns + outcomes;
  }

  RunPlan plan_;
  bool ends_in_line_ = false;
  std::unique_ptr<Stride[]> strides_;
  std::unique_ptr<Balances[]> past_run_end_;
};

}  // namespace varnel::engine
