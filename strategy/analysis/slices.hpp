// The slices in which an estimate or a simulated run plays, between two checkpoints of the
// interpreter: how long each is, whether it holds the lock, and whether it is kept.
#pragma once

#include "capi/checkpoints.hpp"
#include "core/mersenne_twister.hpp"
#include "strategy/analysis/shared_generator.hpp"
#include "strategy/engine/run_series.hpp"
#include "strategy/engine/spin_strides.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace varnel {

inline bool same_state(const core::TwisterState& one, const core::TwisterState& other) noexcept {
  return one.words == other.words && one.index == other.index;
}

// Slices of spins between two checkpoints, each sized from the speed of the play so far
// (the play alone, not the wait for the lock after it).
// - A call holds the lock for its first three switch intervals of play, in slices of a
//   hand-over interval: a short call ends before a busy thread would have
//   given the lock back, and another thread waits no longer than an interpreter loop of
//   that length would make it.
// - After that, while other threads exist, a slice is played without the lock on a copy of
//   the generator's state and of the series, so that they run meanwhile, as they would
//   have at the checkpoint before it. Taking the lock back costs up to a switch interval
//   when another thread is busy, so a slice lasts about ten times the last such wait:
//   slices stay short beside idle threads and grow to ten switch intervals beside busy ones.
// - With the lock taken back, the slice is kept only if `unchanged()` (the bindings it
//   relied on) holds and the generator's state is still the one it started from; otherwise
//   it is dropped, nothing written, and the next slices are played holding the lock (at most
//   four switch intervals each), twice as many after each drop in a row, with the lock
//   handed over before each, so that the series always gets on beside a thread that keeps
//   drawing; the next try without the lock is one hand-over interval long.
class Slices {
  using Clock = std::chrono::steady_clock;

 public:
  Slices() : Slices(capi::switch_interval()) {}

  template <class Unchanged>
  void play(const SharedGenerator& generator, const engine::SpinStrides& strides,
            engine::RunSeries& series, int runs, Unchanged&& unchanged) {
    const bool beside_others =
        played_ >= start_held_ && capi::other_threads_exist();
    const bool unlocked = beside_others && held_slices_due_ == 0;
    if (beside_others && !unlocked) {
      const auto handed_over = Clock::now();
      capi::let_waiting_threads_run();
      last_wait_ = Clock::now() - handed_over;
      --held_slices_due_;
    }
    const core::TwisterState start_state = generator.read();
    core::TwisterState state = start_state;
    engine::RunSeries played = series;
    const std::int64_t budget = spin_budget(beside_others, unlocked);
    Clock::duration took;
    if (unlocked) {
      Clock::time_point ended;
      Py_BEGIN_ALLOW_THREADS
      const auto start = Clock::now();
      engine::play_runs(strides, state, played, runs, budget);
      ended = Clock::now();
      took = ended - start;
      Py_END_ALLOW_THREADS
      last_wait_ = Clock::now() - ended;
    } else {
      const auto start = Clock::now();
      engine::play_runs(strides, state, played, runs, budget);
      took = Clock::now() - start;
    }
    played_ += took;
    if (unlocked) {
      if (!unchanged() || !same_state(generator.read(), start_state)) {
        held_slices_due_ = held_after_drop_;
        held_after_drop_ = std::min(2 * held_after_drop_, most_held_after_drop);
        probing_ = true;
        return;
      }
      held_after_drop_ = 1;
      probing_ = false;
    }
    const std::int64_t spins = played.spins - series.spins;
    if (spins != 0) {
      generator.write(state);
    }
    series = played;
    if (spins >= smallest_slice && took.count() > 0) {
      spins_per_tick_ = static_cast<double>(spins) / static_cast<double>(took.count());
    }
  }

 private:
  explicit Slices(Clock::duration switch_interval)
      : start_held_(start_held_switch_intervals * switch_interval),
        hand_over_interval_(capi::hand_over_interval(switch_interval)) {}

  static constexpr int start_held_switch_intervals = 3;
  // In hand-over intervals (half a switch interval each):
  static constexpr int longest_held_slice = 8;  // what another thread may wait for
  static constexpr int longest_unlocked_slice = 20;
  static constexpr int slice_per_wait = 10;
  static constexpr int most_held_after_drop = 32;
  // A slice costs a hand-over of the generator's state, about a dozen generic spins.
  static constexpr std::int64_t smallest_slice = std::int64_t{1} << 12;
  static constexpr std::int64_t largest_slice = std::int64_t{1} << 28;
  static constexpr std::int64_t first_slice = std::int64_t{1} << 16;

  std::int64_t spin_budget(bool beside_others, bool unlocked) const {
    if (spins_per_tick_ == 0) {
      return first_slice;
    }
    Clock::duration length = hand_over_interval_;
    if (beside_others) {
      const int longest =
          !unlocked ? longest_held_slice : probing_ ? 1 : longest_unlocked_slice;
      length = std::clamp<Clock::duration>(slice_per_wait * last_wait_, hand_over_interval_,
                                           longest * hand_over_interval_);
    }
    const double spins = spins_per_tick_ * static_cast<double>(length.count());
    return std::clamp(static_cast<std::int64_t>(spins), smallest_slice, largest_slice);
  }

  Clock::duration start_held_;
  Clock::duration hand_over_interval_;
  Clock::duration played_{};
  Clock::duration last_wait_{};
  double spins_per_tick_ = 0;
  int held_slices_due_ = 0;
  int held_after_drop_ = 1;
  bool probing_ = false;  // since a drop: the next slice without the lock is a short try
};

}  // namespace varnel
