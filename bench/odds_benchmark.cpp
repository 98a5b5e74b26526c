// Exact odds: time and peak heap of one solve against the number of base units the goal and
// the stop-loss span together (one level-1 state each), and of the largest solve, ten
// million steps of 0.1, with its run-length quantiles as odds() asks for them.
#include "odds/solver/odds_map.hpp"
#include "odds/solver/solver.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace {

// Every allocation of the process is counted, so the peak during a solve is its memory;
// atomically, since the map allocates on threads of its own.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

}  // namespace

void* operator new(std::size_t size) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) {
    throw std::bad_alloc();
  }
  header->size = size;
  const std::size_t live = live_bytes += size;
  std::size_t peak = peak_bytes;
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return header + 1;
}

void operator delete(void* block) noexcept {
  if (block != nullptr) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    live_bytes -= header->size;
    std::free(header);
  }
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using varnel::odds::OddsSettings;

void solve(benchmark::State& state, double base_unit, std::optional<double> table_max,
           varnel::odds::RunLengthBudget run_length = varnel::odds::no_run_length) {
  const double base_units = static_cast<double>(state.range(0));
  const double half = base_units * base_unit / 2;
  const OddsSettings settings{base_unit, 2 * half, half, half, table_max};
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes.load();
    varnel::odds::Odds odds = varnel::odds::solve_odds(settings, run_length);
    benchmark::DoNotOptimize(odds);
    peak = peak_bytes - before;
  }
  state.counters["base_units"] = base_units;
  state.counters["peak_bytes_per_base_unit"] = static_cast<double>(peak) / base_units;
}

void BM_SolveOdds(benchmark::State& state) { solve(state, 1.0, std::nullopt); }
void BM_SolveOddsCentsWithTable(benchmark::State& state) { solve(state, 0.05, 20.0); }
// With the run-length quantiles, from their generating function.
void BM_SolveOddsWithRunLength(benchmark::State& state) {
  solve(state, 1.0, std::nullopt,
        varnel::odds::RunLengthBudget{std::numeric_limits<std::int64_t>::max()});
}

void BM_LargestSolve(benchmark::State& state) {
  const OddsSettings settings{0.1, 1000000, 499990, 499990, std::nullopt};
  std::size_t peak = 0;
  bool quantiles = false;
  for (auto _ : state) {
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes.load();
    varnel::odds::Odds odds = varnel::odds::solve_odds(settings, varnel::odds::quick_run_length);
    quantiles = odds.spins_quantiles.has_value();
    benchmark::DoNotOptimize(odds);
    peak = peak_bytes - before;
  }
  state.counters["steps"] = 1e7;
  state.counters["peak_bytes_per_step"] = static_cast<double>(peak) / 1e7;
  state.counters["quantiles"] = quantiles ? 1 : 0;
}

// A 40 x 40 map at base unit 0.1 and balance 500: goals 5 to 200, stop-losses 10 to 400.
struct MapGrid {
  OddsSettings settings{0.1, 500, 0, 0, std::nullopt};
  std::vector<double> goals;
  std::vector<double> max_losses;
  MapGrid() {
    for (int step = 1; step <= 40; ++step) {
      goals.push_back(5.0 * step);
      max_losses.push_back(10.0 * step);
    }
  }
};

void BM_MapCellsOneByOne(benchmark::State& state) {
  const MapGrid grid;
  for (auto _ : state) {
    for (const double goal : grid.goals) {
      for (const double max_loss : grid.max_losses) {
        OddsSettings cell = grid.settings;
        cell.goal = goal;
        cell.max_loss = max_loss;
        benchmark::DoNotOptimize(varnel::odds::solve_odds(cell));
      }
    }
  }
}

// On `state.range(0)` threads, 0 for one a core.
void BM_Map(benchmark::State& state) {
  const MapGrid grid;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnel::odds::solve_map(grid.settings, grid.goals, grid.max_losses,
                                                     static_cast<unsigned>(state.range(0))));
  }
}

}  // namespace

BENCHMARK(BM_MapCellsOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_SolveOdds)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveOddsCentsWithTable)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SolveOddsWithRunLength)
    ->RangeMultiplier(10)
    ->Range(100, 1000000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LargestSolve)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
