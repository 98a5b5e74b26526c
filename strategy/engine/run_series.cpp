#include "strategy/engine/run_series.hpp"

#include "core/pocket_stream.hpp"

#include <bit>

// The runs' loop is compiled twice: for the baseline, and for the AVX2 path, whose
// processors also count bits with POPCNT; baseline x86-64 has no such instruction and counts
// each chunk's draws in a library call. The loop is forced inline into both, so that each
// copy is compiled for its own target.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VARNEL_ENGINE_POPCNT_COPY 1
#define VARNEL_FORCE_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define VARNEL_FORCE_INLINE __forceinline
#else
#define VARNEL_FORCE_INLINE inline
#endif

namespace varnel::engine {

namespace {

VARNEL_FORCE_INLINE void play(const RunPlan& plan, core::TwisterState& generator,
                              RunSeries& series, int runs, std::int64_t spin_budget,
                              core::StreamPath path) noexcept {
  // Everything the spins change is a local, so that it stays in registers.
  core::PocketStream pockets(generator, path);
  core::PocketStream::Chunk chunk{0, 0, 0};  // its draws not taken yet
  std::uint64_t chunk_draws = 0;       // all of them
  // Spins are counted a chunk at a time, as the draws taken from the chunks so far: the
  // budget is looked at only when a chunk is used up.
  std::int64_t drawn = 0;
  const auto spins = [&] { return drawn - std::popcount(chunk.draws); };
  const std::int64_t target = plan.target();
  const std::int64_t first_level_win = plan.level(1).change[1];  // >= 0
  const std::int64_t first_level_loss = plan.level(1).change[0];
  const Run fresh = Run::opening(plan);
  int finished = series.finished;
  int successes = series.successes;
  Run run = series.open_run.value_or(fresh);
  std::int64_t run_start = -run.spins;  // spins() when the run began
  bool open = false;

  while (finished < runs) {
    // The run's two tests before every spin: the balance is below the target, and the
    // level's stake still fits above the stop-loss line (the level's threshold).
    while (run.balance < target && run.balance >= plan.level(run.counter).threshold) {
      if (chunk.draws == 0) {
        if (drawn >= spin_budget) {
          open = true;
          break;
        }
        do {
          chunk = pockets.next_chunk();
        } while (chunk.draws == 0);
        chunk_draws = chunk.draws;
        drawn += std::popcount(chunk.draws);
      }
      if (run.counter == 1) {
        // The wins up to the chunk's next loss at once: at level 1 each adds the same, only
        // raises the balance (so the stake keeps fitting above the stop-loss line) and
        // leaves the counter at 1.
        const std::uint64_t losses = chunk.draws & ~chunk.wins;
        const std::uint64_t streak = chunk.draws & ((losses & (0 - losses)) - 1);
        const std::int64_t gain = std::popcount(streak) * first_level_win;
        if (run.balance + gain >= target) {
          // The target is reached inside the streak, at its win number `needed`.
          const std::int64_t needed =
              (target - run.balance + first_level_win - 1) / first_level_win;
          run.balance += needed * first_level_win;
          for (std::int64_t win = 0; win < needed; ++win) {
            chunk.draws &= chunk.draws - 1;
          }
          continue;
        }
        run.balance += gain;
        chunk.draws &= ~streak;
        if (chunk.draws == 0) {
          continue;
        }
        // What is left begins with a loss at level 1, which the run's two tests allow (the
        // balance is below the target, and it rose since level 1's stake last fitted):
        // known without looking, so it waits on no load of the level's amounts.
        chunk.draws &= chunk.draws - 1;
        run.balance += first_level_loss;
        run.counter = 2;
        continue;
      }
      // One spin, without a branch on its outcome: a win 33 times in 37 mispredicts too
      // often, and compilers turn a plain choice back into a branch, hence the mask.
      const int win = (chunk.draws & chunk.wins & (0 - chunk.draws)) != 0 ? 1 : 0;
      chunk.draws &= chunk.draws - 1;
      run.balance += plan.level(run.counter).change[win];
      run.counter = ((run.counter + 1) & (win - 1)) + win;
    }
    if (open) {
      break;
    }
    ++finished;
    successes += run.balance >= target ? 1 : 0;
    run = fresh;
    run_start = spins();
    if (chunk.draws == 0 && drawn >= spin_budget) {
      break;
    }
  }

  if (chunk_draws != 0) {
    // Draws are taken lowest bit first, so the highest one taken was the last.
    const std::uint64_t taken = chunk_draws & ~chunk.draws;
    generator = pockets.state_before(chunk.first + 64 -
                                     static_cast<std::size_t>(std::countl_zero(taken)));
  }
  run.spins = spins() - run_start;
  series.finished = finished;
  series.successes = successes;
  series.spins += spins();
  series.open_run = open ? std::optional<Run>(run) : std::nullopt;
}

#ifdef VARNEL_ENGINE_POPCNT_COPY
[[gnu::target("popcnt")]] void play_with_popcnt(const RunPlan& plan,
                                                 core::TwisterState& generator,
                                                 RunSeries& series, int runs,
                                                 std::int64_t spin_budget) noexcept {
  play(plan, generator, series, runs, spin_budget, core::StreamPath::avx2);
}
#endif

}  // namespace

void play_runs(const RunPlan& plan, core::TwisterState& generator, RunSeries& series, int runs,
               std::int64_t spin_budget, core::StreamPath path) noexcept {
#ifdef VARNEL_ENGINE_POPCNT_COPY
  if (path == core::StreamPath::avx2) {
    play_with_popcnt(plan, generator, series, runs, spin_budget);
    return;
  }
#endif
  play(plan, generator, series, runs, spin_budget, path);
}

}  // namespace varnel::engine
