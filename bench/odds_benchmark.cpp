// Exact odds: time and peak heap of one solve against the number of base units the goal and
// the stop-loss span together (one level-1 state each).
#include "odds/solver/solver.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Every allocation of the process is counted, so the peak during a solve is its memory.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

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
  live_bytes += size;
  peak_bytes = std::max(peak_bytes, live_bytes);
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
    peak_bytes = live_bytes;
    varnel::odds::Odds odds = varnel::odds::solve_odds(settings, run_length);
    benchmark::DoNotOptimize(odds);
    peak = peak_bytes - before;
  }
  state.counters["base_units"] = base_units;
  state.counters["peak_bytes_per_base_unit"] = static_cast<double>(peak) / base_units;
}

void BM_SolveOdds(benchmark::State& state) { solve(state, 1.0, std::nullopt); }
void BM_SolveOddsCentsWithTable(benchmark::State& state) { solve(state, 0.05, 20.0); }
// With the run-length quantiles, which follow the runs spin by spin.
void BM_SolveOddsWithRunLength(benchmark::State& state) {
  solve(state, 1.0, std::nullopt,
        varnel::odds::RunLengthBudget{std::numeric_limits<std::int64_t>::max()});
}

}  // namespace

BENCHMARK(BM_SolveOdds)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveOddsCentsWithTable)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SolveOddsWithRunLength)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
