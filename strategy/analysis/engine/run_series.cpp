#include "strategy/analysis/engine/run_series.hpp"

#include "strategy/analysis/engine/pocket_stream.hpp"

#include <bit>

namespace varnel::engine {

void play_runs(const RunPlan& plan, TwisterState& generator, RunSeries& series, int runs,
               std::int64_t spin_budget) noexcept {
  // Everything the spins change is a local, so that it stays in registers.
  PocketStream pockets(generator);
  PocketStream::Chunk chunk{0, 0};  // its draws not taken yet
  std::uint64_t chunk_draws = 0;    // all of them
  const std::int64_t target = plan.target();
  const Run fresh{plan.start(), 1, 0};
  std::int64_t spins_left = spin_budget;
  int finished = series.finished;
  int successes = series.successes;
  Run run = series.open ? series.run : fresh;
  std::int64_t spins_left_at_run_start = spins_left + run.spins;
  bool open = false;

  while (finished < runs) {
    // Conditions A and B before every spin.
    while (run.balance < target && run.balance >= plan.level(run.counter).threshold) {
      if (spins_left == 0) {
        open = true;
        break;
      }
      --spins_left;
      while (chunk.draws == 0) {
        chunk = pockets.next_chunk();
        chunk_draws = chunk.draws;
      }
      const auto output = chunk.first + static_cast<std::size_t>(std::countr_zero(chunk.draws));
      chunk.draws &= chunk.draws - 1;

      // One spin, without a branch on its outcome: a win 33 times in 37 mispredicts too
      // often, and compilers turn a plain choice back into a branch, hence the mask.
      const int win = pockets.pocket(output) >= 4 ? 1 : 0;  // 4 to 36: the eleven streets bet
      run.balance += plan.level(run.counter).change[win];
      run.counter = ((run.counter + 1) & (win - 1)) + win;
    }
    if (open) {
      break;
    }
    ++finished;
    successes += run.balance >= target ? 1 : 0;
    run = fresh;
    spins_left_at_run_start = spins_left;
    if (spins_left == 0) {
      break;
    }
  }

  if (chunk_draws != 0) {
    // Draws are taken lowest bit first, so the highest one taken was the last.
    const std::uint64_t taken = chunk_draws & ~chunk.draws;
    generator = pockets.state_before(chunk.first + 64 - static_cast<std::size_t>(std::countl_zero(taken)));
  }
  run.spins = spins_left_at_run_start - spins_left;
  series.finished = finished;
  series.successes = successes;
  series.spins += spin_budget - spins_left;
  series.open = open;
  series.run = run;
}

}  // namespace varnel::engine
