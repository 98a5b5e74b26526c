#include "strategy/engine/run_series.hpp"

#include "core/outcome_stream.hpp"

#include <algorithm>

// The runs' loop is compiled twice: for the baseline, and for the paths whose processors
// also count bits with POPCNT and LZCNT and shift by a register with BMI2
// (feature::bit_instructions); baseline x86-64 has none of these. The loop is forced inline
// into both, so that each copy is compiled for its own target.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_ENGINE_BIT_COUNT_COPY 1
#define VARNEL_FORCE_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define VARNEL_FORCE_INLINE __forceinline
#else
#define VARNEL_FORCE_INLINE inline
#endif

namespace varnel::engine {

namespace {

// Where a call stands among the draws the stream holds. Apart from the stream, whose
// address its calls take, so that these stay in registers.
struct Draws {
  std::size_t held = 0;
  std::size_t taken = 0;          // of those held
  std::int64_t taken_before = 0;  // before those, in this call

  std::int64_t spins() const noexcept { return taken_before + static_cast<std::int64_t>(taken); }

  // The next block's draws after those held from the next one to take on.
  VARNEL_FORCE_INLINE void add_block(core::OutcomeStream& stream) noexcept {
    taken_before += static_cast<std::int64_t>(taken);
    held = stream.next_block(taken);
    taken = 0;
  }
};

// The runs of the call so far, in registers too.
struct Tally {
  int finished;
  int successes;
  Run run;                 // the one under way; its spins are counted from run_start
  std::int64_t run_start;  // spins() when it began
};

// One spin of the run under way, once its two tests have passed. No branch on its outcome:
// a win 33 times in 37 mispredicts too often, and compilers turn a plain choice back into
// a branch, hence the mask.
VARNEL_FORCE_INLINE void play_spin(const RunPlan& plan, core::OutcomeStream& stream,
                                   Draws& draws, Run& run) noexcept {
  while (draws.taken == draws.held) {
    draws.add_block(stream);
  }
  const int win = static_cast<int>(stream.outcomes_from(draws.taken) & 1);
  ++draws.taken;
  run.balance += plan.level(run.counter).change[win];
  // win - 1 is all ones after a loss, 0 after a win: counter + 1, or 1.
  run.counter = ((run.counter + 1) & (win - 1)) + win;
}

// The spins of a stride that plays from the run's balance, onto the tally. `ends` is all
// ones where runs end in the stride and 0 where none does: then the balance is kept, the
// counter is `after`, and ended and successes add nothing.
VARNEL_FORCE_INLINE void add_stride(const SpinStrides::Stride& stride, std::int64_t ends,
                                    int after, std::int64_t stride_start, Tally& tally) noexcept {
  tally.finished += stride.ended;
  tally.successes += stride.successes;
  tally.run_start += (stride_start + stride.restart - tally.run_start) & ends;
  tally.run.balance = (tally.run.balance & ~ends) + stride.change;
  tally.run.counter = after ^ ((after ^ stride.counter) & static_cast<int>(ends));
}

enum class StrideStep {
  played,             // no run ended in it
  played_with_ends,   // runs may have ended in it
  not_played,         // a spin in it may end the run under way, depending on its balance
};

// One stride from the run under way. Where the strides take the runs' ends in line, a
// stride in which runs end or not is taken without a branch on it: masks of all ones or
// none, since compilers turn a plain choice back into a branch.
VARNEL_FORCE_INLINE StrideStep play_stride(const SpinStrides& strides, bool ends_in_line,
                                           std::uint64_t outcomes, std::int64_t stride_start,
                                           Tally& tally) noexcept {
  const SpinStrides::Stride& stride = strides.stride(tally.run.counter, outcomes);
  if (stride.taken_from.hold(tally.run.balance)) [[likely]] {
    const int after = SpinStrides::counter_after(tally.run.counter, outcomes);
    if (!ends_in_line) {
      tally.run.balance += stride.change;
      tally.run.counter = after;
      return StrideStep::played;
    }
    add_stride(stride, -static_cast<std::int64_t>(stride.ended != 0), after, stride_start, tally);
    return StrideStep::played_with_ends;
  }
  if (stride.ended == 0 ||
      !strides.past_run_end(tally.run.counter, outcomes).hold(tally.run.balance)) {
    return StrideStep::not_played;
  }
  // Runs end in the stride: the one under way, whatever its balance, and those after it,
  // the same from every balance.
  add_stride(stride, -1, 0, stride_start, tally);
  return StrideStep::played_with_ends;
}

// Whole strides while the draws held and the budget last, while the runs to play are more
// than a stride can end, and while each plays from the run's balance. False where one does
// not: the spins up to the end it holds go one at a time, without looking at strides again.
VARNEL_FORCE_INLINE bool play_strides(const SpinStrides& strides, bool ends_in_line,
                                      core::OutcomeStream& stream, Draws& draws, Tally& tally,
                                      int runs, std::int64_t spin_budget) noexcept {
  constexpr std::size_t spins_per_stride = SpinStrides::spins;
  constexpr std::size_t strides_per_word = 64 / spins_per_stride;
  const auto room_for_a_stride = [&] { return tally.finished + SpinStrides::spins < runs; };
  if (!room_for_a_stride() || spin_budget - draws.spins() < SpinStrides::spins) {
    return true;
  }
  // The next block's draws go after the last of this one, so that strides run on across
  // the two.
  if (draws.held - draws.taken < spins_per_stride && draws.taken > stream.latest_block()) {
    draws.add_block(stream);
  }
  const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(draws.held - draws.taken), spin_budget - draws.spins()));
  std::size_t strides_left = room / spins_per_stride;
  bool stopped = false;
  bool played_on = true;
  while (strides_left != 0 && !stopped) {
    // The outcomes of a word's worth of strides, read at once.
    std::uint64_t ahead = stream.outcomes_from(draws.taken);
    const std::size_t batch = std::min(strides_left, strides_per_word);
    std::size_t played = 0;
#if defined(__GNUC__)
#pragma GCC unroll 1  // unrolled, the eight strides' code no longer fits the registers
#endif
    for (; played < batch; ++played, ahead >>= spins_per_stride) {
      const StrideStep step = play_stride(
          strides, ends_in_line, ahead & (SpinStrides::patterns - 1),
          draws.spins() + static_cast<std::int64_t>(played * spins_per_stride), tally);
      if (step == StrideStep::played) {
        continue;
      }
      if (step == StrideStep::not_played) {
        played_on = false;
        stopped = true;
        break;
      }
      if (!room_for_a_stride()) {
        ++played;
        stopped = true;
        break;
      }
    }
    draws.taken += played * spins_per_stride;
    strides_left -= played;
  }
  return played_on;
}

// The runs: whole strides where they allow (a stride step), one spin at a time elsewhere
// (a spin step): near the target or the stop-loss line, at the end of the draws held, and
// for the last runs and spins of the call, so that it stops exactly.
template <bool by_strides>
VARNEL_FORCE_INLINE void play(const RunPlan& plan, const SpinStrides* strides,
                              core::TwisterState& generator, RunSeries& series, int runs,
                              std::int64_t spin_budget, core::StreamPath path) noexcept {
  // Everything the spins change is a local, so that it stays in registers.
  core::OutcomeStream stream(generator, path);
  Draws draws;
  const std::int64_t target = plan.target();
  const Run fresh = Run::opening(plan);
  const Run open_run = series.open_run.value_or(fresh);
  Tally tally{.finished = series.finished,
              .successes = series.successes,
              .run = open_run,
              .run_start = -open_run.spins};
  bool open = false;
  // A stride that does not play holds a spin at which the run may end: the spins up to it
  // go one at a time.
  bool run_ends_soon = false;
  const bool ends_in_line = by_strides && strides->ends_in_line();

  while (tally.finished < runs) {
    for (;;) {
      if constexpr (by_strides) {
        if (!run_ends_soon) {
          run_ends_soon =
              !play_strides(*strides, ends_in_line, stream, draws, tally, runs, spin_budget);
        }
      }
      // The run's two tests before every spin: the balance is below the target, and the
      // level's stake still fits above the stop-loss line (the level's threshold).
      if (tally.run.balance >= target ||
          tally.run.balance < plan.level(tally.run.counter).threshold) {
        break;
      }
      if (draws.spins() >= spin_budget) {
        open = true;
        break;
      }
      play_spin(plan, stream, draws, tally.run);
    }
    if (open) {
      break;
    }
    ++tally.finished;
    tally.successes += tally.run.balance >= target ? 1 : 0;
    tally.run = fresh;
    run_ends_soon = false;
    tally.run_start = draws.spins();
    if (draws.spins() >= spin_budget) {
      break;
    }
  }

  // A block is added either to take a draw from it at once, or after a draw of the block
  // before.
  if (draws.spins() != 0) {
    generator = stream.state_after(draws.taken);
  }
  Run run = tally.run;
  run.spins = draws.spins() - tally.run_start;
  series.finished = tally.finished;
  series.successes = tally.successes;
  series.spins += draws.spins();
  series.open_run = open ? std::optional<Run>(run) : std::nullopt;
}

#ifdef VARNEL_ENGINE_BIT_COUNT_COPY
template <bool by_strides>
[[gnu::target("popcnt,lzcnt,bmi,bmi2")]] void play_counting_bits(
    const RunPlan& plan, const SpinStrides* strides, core::TwisterState& generator,
    RunSeries& series, int runs, std::int64_t spin_budget, core::StreamPath path) noexcept {
  play<by_strides>(plan, strides, generator, series, runs, spin_budget, path);
}
#endif

template <bool by_strides>
void play_on(const RunPlan& plan, const SpinStrides* strides, core::TwisterState& generator,
             RunSeries& series, int runs, std::int64_t spin_budget,
             core::StreamPath path) noexcept {
#ifdef VARNEL_ENGINE_BIT_COUNT_COPY
  const core::ProcessorFeatures needs = core::stream_implementation(path).needs;
  if ((needs & core::feature::bit_instructions) == core::feature::bit_instructions) {
    play_counting_bits<by_strides>(plan, strides, generator, series, runs, spin_budget, path);
    return;
  }
#endif
  play<by_strides>(plan, strides, generator, series, runs, spin_budget, path);
}

}  // namespace

void play_runs(const SpinStrides& strides, core::TwisterState& generator, RunSeries& series,
               int runs, std::int64_t spin_budget, core::StreamPath path) noexcept {
  if (strides.built()) {
    play_on<true>(strides.plan(), &strides, generator, series, runs, spin_budget, path);
  } else {
    play_on<false>(strides.plan(), nullptr, generator, series, runs, spin_budget, path);
  }
}

void play_runs_spin_by_spin(const RunPlan& plan, core::TwisterState& generator,
                            RunSeries& series, int runs, std::int64_t spin_budget,
                            core::StreamPath path) noexcept {
  play_on<false>(plan, nullptr, generator, series, runs, spin_budget, path);
}

}  // namespace varnel::engine
