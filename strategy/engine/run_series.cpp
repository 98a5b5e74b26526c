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

template <bool by_strides>
VARNEL_FORCE_INLINE void play(const RunPlan& plan, const SpinStrides* strides,
                              core::TwisterState& generator, RunSeries& series, int runs,
                              std::int64_t spin_budget, core::StreamPath path) noexcept {
  // Everything the spins change is a local, so that it stays in registers.
  core::OutcomeStream stream(generator, path);
  std::size_t held = 0;
  std::size_t taken = 0;             // of the draws the stream holds
  std::int64_t taken_before = 0;     // before those, in this call
  const auto spins = [&] { return taken_before + static_cast<std::int64_t>(taken); };
  const std::int64_t target = plan.target();
  const Run fresh = Run::opening(plan);
  int finished = series.finished;
  int successes = series.successes;
  Run run = series.open_run.value_or(fresh);
  std::int64_t run_start = -run.spins;  // spins() when the run began
  bool open = false;
  // A stride that does not play holds a spin at which the run ends: the spins up to it go
  // one at a time, without looking at strides again.
  bool run_ends_soon = false;
  const bool ends_in_line = by_strides && strides->ends_in_line();

  while (finished < runs) {
    for (;;) {
      // Whole strides while the draws held and the budget last, while the runs to play are
      // more than a stride can end, and while the run under way keeps clear of its tests
      // short of an end whatever its balance: the spins before other ends go one at a time,
      // below.
      if constexpr (by_strides) {
        constexpr std::size_t spins_per_stride = SpinStrides::spins;
        constexpr std::size_t strides_per_word = 64 / spins_per_stride;
        const bool by_stride = finished + SpinStrides::spins < runs && !run_ends_soon &&
                               spin_budget - spins() >= SpinStrides::spins;
        // The next block's draws go after the last of this one, so that strides run on
        // across the two.
        if (by_stride && held - taken < spins_per_stride &&
            taken > stream.latest_block()) {
          taken_before += static_cast<std::int64_t>(taken);
          held = stream.next_block(taken);
          taken = 0;
        }
        const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(held - taken), spin_budget - spins()));
        std::size_t strides_left = by_stride ? room / spins_per_stride : 0;
        bool stopped = false;
        while (strides_left != 0 && !stopped) {
          // The outcomes of a word's worth of strides, read at once.
          std::uint64_t ahead = stream.outcomes_from(taken);
          const std::size_t batch = std::min(strides_left, strides_per_word);
          std::size_t played = 0;
#if defined(__GNUC__)
#pragma GCC unroll 1  // unrolled, the eight strides' code no longer fits the registers
#endif
          for (; played < batch; ++played, ahead >>= spins_per_stride) {
            const std::uint64_t outcomes = ahead & (SpinStrides::patterns - 1);
            const SpinStrides::Stride& stride = strides->stride(run.counter, outcomes);
            if (stride.plays.hold(run.balance)) [[likely]] {
              const int after = SpinStrides::counter_after(run.counter, outcomes);
              if (!ends_in_line) {
                run.balance += stride.change;
                run.counter = after;
                continue;
              }
              // A stride in which runs end or not, without a branch on it: masks of all
              // ones or none, since compilers turn a plain choice back into a branch.
              const std::int64_t ends = -static_cast<std::int64_t>(stride.ended != 0);
              const std::int64_t started =
                  spins() + static_cast<std::int64_t>(played * spins_per_stride) +
                  stride.restart;
              finished += stride.ended;
              successes += stride.successes;
              run_start += (started - run_start) & ends;
              run.balance = (run.balance & ~ends) + stride.change;
              run.counter = after ^ ((after ^ stride.counter) & static_cast<int>(ends));
              if (finished + SpinStrides::spins >= runs) {
                ++played;
                stopped = true;
                break;
              }
              continue;
            }
            if (stride.ended == 0 ||
                !strides->past_run_end(run.counter, outcomes).hold(run.balance)) {
              run_ends_soon = true;
              stopped = true;
              break;
            }
            // Runs end in the stride: the one under way, whatever its balance, and those
            // after it, the same from every balance.
            finished += stride.ended;
            successes += stride.successes;
            run_start = spins() + static_cast<std::int64_t>(played * spins_per_stride) +
                        stride.restart;
            run.balance = stride.change;
            run.counter = stride.counter;
            if (finished + SpinStrides::spins >= runs) {
              ++played;
              stopped = true;
              break;
            }
          }
          taken += played * spins_per_stride;
          strides_left -= played;
        }
      }
      // The run's two tests before every spin: the balance is below the target, and the
      // level's stake still fits above the stop-loss line (the level's threshold).
      if (run.balance >= target || run.balance < plan.level(run.counter).threshold) {
        break;
      }
      if (spins() >= spin_budget) {
        open = true;
        break;
      }
      while (taken == held) {
        taken_before += static_cast<std::int64_t>(taken);
        held = stream.next_block(taken);
        taken = 0;
      }
      // One spin, without a branch on its outcome: a win 33 times in 37 mispredicts too
      // often, and compilers turn a plain choice back into a branch, hence the mask.
      const int win = static_cast<int>(stream.outcomes_from(taken) & 1);
      ++taken;
      run.balance += plan.level(run.counter).change[win];
      run.counter = ((run.counter + 1) & (win - 1)) + win;
    }
    if (open) {
      break;
    }
    ++finished;
    successes += run.balance >= target ? 1 : 0;
    run = fresh;
    run_ends_soon = false;
    run_start = spins();
    if (spins() >= spin_budget) {
      break;
    }
  }

  // A block is added either to take a draw from it at once, or after a draw of the block
  // before.
  if (spins() != 0) {
    generator = stream.state_after(taken);
  }
  run.spins = spins() - run_start;
  series.finished = finished;
  series.successes = successes;
  series.spins += spins();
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
