// Simulated runs played one after another from one generator, in cents (see run_plan.cpp),
// in slices of spins so that the caller can pause between two spins and later go on.
#pragma once

#include "core/mersenne_twister.hpp"
#include "strategy/engine/run_plan.hpp"
#include "strategy/engine/spin_strides.hpp"

#include <cstdint>
#include <optional>

namespace varnel::engine {

// A run between two spins.
struct Run {
  std::int64_t balance;
  int counter;
  std::int64_t spins;  // played so far

  // Whether some spin has won (the interpreter's balance is a float from then on): the
  // counter counts the losses since the last win, or since the start.
  bool won() const noexcept { return counter - 1 < spins; }

  // A run before its first spin: the start balance, at level 1.
  static Run opening(const RunPlan& plan) noexcept { return {plan.start(), 1, 0}; }
};

struct RunSeries {
  int finished = 0;
  int successes = 0;  // finished runs that reached the target ("yes")
  std::int64_t spins = 0;
  std::optional<Run> open_run;  // begun and not ended
};

// Goes on with `series` (its open run first), drawing from `generator`, until `runs` runs
// have finished in all or `spin_budget` spins have been played, whichever comes first; a
// spent budget leaves the current run open, or none open when it ran out at the end of a
// run. `generator` is left as the interpreter's would be after the same draws, on
// whichever (available) path the stream runs. The spins go a stride at a time wherever the
// strides allow, and one at a time elsewhere.
void play_runs(const SpinStrides& strides, core::TwisterState& generator, RunSeries& series,
               int runs, std::int64_t spin_budget,
               core::StreamPath path = core::chosen_stream_path()) noexcept;

// The same, every spin one at a time: what the strides are held to.
void play_runs_spin_by_spin(const RunPlan& plan, core::TwisterState& generator,
                            RunSeries& series, int runs, std::int64_t spin_budget,
                            core::StreamPath path = core::chosen_stream_path()) noexcept;

}  // namespace varnel::engine
