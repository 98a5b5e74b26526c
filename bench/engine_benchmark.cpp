// The fast engine alone: the generator, the draw, the rounding and whole estimates (10000
// runs), the last reported in nanoseconds per simulated spin.
#include "strategy/analysis/engine/mersenne_twister.hpp"
#include "strategy/analysis/engine/pocket_stream.hpp"
#include "strategy/analysis/engine/round2.hpp"
#include "strategy/analysis/engine/run_series.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace varnel::engine;

// Any state but all zeros is one the interpreter's seeding could have made.
TwisterState some_state() {
  std::mt19937 words(20240917);
  TwisterState state{};
  for (auto& word : state.words) {
    word = static_cast<std::uint32_t>(words());
  }
  state.index = TwisterState::word_count;
  return state;
}

void twister_next(benchmark::State& state) {
  MersenneTwister twister(some_state());
  for (auto _ : state) {
    benchmark::DoNotOptimize(twister.next());
  }
}
BENCHMARK(twister_next);

// A chunk's draws, taken as the runs take them.
void pocket_draw(benchmark::State& state) {
  PocketStream pockets(some_state());
  PocketStream::Chunk chunk{0, 0, 0};
  for (auto _ : state) {
    while (chunk.draws == 0) {
      chunk = pockets.next_chunk();
    }
    const std::size_t output =
        chunk.first + static_cast<std::size_t>(std::countr_zero(chunk.draws));
    chunk.draws &= chunk.draws - 1;
    benchmark::DoNotOptimize(pockets.pocket(output));
  }
}
BENCHMARK(pocket_draw);

void round_to_cents(benchmark::State& state) {
  std::mt19937_64 pick(1);
  std::uniform_real_distribution<double> amounts(-5000, 5000);
  std::vector<double> values(4096);
  for (double& value : values) {
    value = amounts(pick);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(round2(values[i++ & 4095]));
  }
}
BENCHMARK(round_to_cents);

// One estimate: 10000 runs of the settings, as Varnel_Percentage plays them.
void estimate(benchmark::State& state, RunSettings settings) {
  const RunPlan plan = *RunPlan::prepare(settings);
  TwisterState generator = some_state();
  std::int64_t spins = 0;
  for (auto _ : state) {
    RunSeries series;
    play_runs(plan, generator, series, 10000, std::numeric_limits<std::int64_t>::max());
    benchmark::DoNotOptimize(series.successes);
    spins += series.spins;
  }
  state.counters["per_spin"] = benchmark::Counter(
      static_cast<double>(spins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["spins"] = benchmark::Counter(static_cast<double>(spins),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(estimate, int_1_1000_100_200, RunSettings{1, 1000, 100, 200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate, float_1_1000_100_200, RunSettings{1.0, 1000.0, 100.0, 200.0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate, half_1000_100_500, RunSettings{0.5, 1000, 100, 500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(estimate, int_1_10000_1000_2000, RunSettings{1, 10000, 1000, 2000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
