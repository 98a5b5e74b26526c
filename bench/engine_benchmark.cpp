// The fast engine alone, on every stream path this machine runs, side by side: the
// generator (one word at a time, and a block's refill and tempering per word), the blocks
// of outcomes, the rounding, the building of a plan's strides, and whole estimates (10000
// runs) by strides and spin by spin, the last reported in nanoseconds per simulated spin.
#include "bench/avx2_temper.hpp"
#include "core/mersenne_twister.hpp"
#include "core/outcome_stream.hpp"
#include "core/round2.hpp"
#include "core/stream_path.hpp"
#include "strategy/engine/run_series.hpp"
#include "strategy/engine/spin_strides.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace varnel::core;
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

void twister_next(benchmark::State& state, StreamPath path) {
  MersenneTwister twister(some_state(), path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(twister.next());
  }
}

// A whole block's outputs, tempered eight at a time on a path that needs AVX2.
void temper_block(const TwisterWords& words, TwisterWords& outputs,
                  [[maybe_unused]] bool with_avx2) {
#if defined(VARNEL_BENCH_AVX2)
  if (with_avx2) {
    varnel::bench::avx2::temper(words.data(), outputs.data());
    return;
  }
#endif
  for (std::size_t i = 0; i < TwisterState::word_count; ++i) {
    outputs[i] = MersenneTwister::temper(words[i]);
  }
}

// Whole blocks, refilled and tempered, as the interpreter makes them.
void twister_block(benchmark::State& state, StreamPath path) {
  TwisterWords words = some_state().words;
  TwisterWords outputs{};
  const StreamImplementation& implementation = stream_implementation(path);
  const bool with_avx2 = (implementation.needs & feature::avx2) != 0;
  for (auto _ : state) {
    implementation.kernels.refill(words.data(), words.data());
    temper_block(words, outputs, with_avx2);
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_word"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * TwisterState::word_count,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A block's outcomes, made from the generator's words: refilled, marked and packed.
void outcome_block(benchmark::State& state, StreamPath path) {
  OutcomeStream stream(some_state(), path);
  std::int64_t draws = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    held = stream.next_block(held);
    draws += static_cast<std::int64_t>(held);
    benchmark::DoNotOptimize(stream.outcomes_from(0));
  }
  state.counters["per_draw"] = benchmark::Counter(
      static_cast<double>(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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

// One estimate: 10000 runs of the settings, as Varnel_Percentage plays them, by strides
// (the strides built once, as an estimate does) or spin by spin.
void estimate(benchmark::State& state, RunAmounts<double> settings, StreamPath path,
              bool by_strides) {
  const RunPlan plan = *RunPlan::prepare(settings);
  const SpinStrides strides(plan);
  TwisterState generator = some_state();
  std::int64_t spins = 0;
  for (auto _ : state) {
    RunSeries series;
    if (by_strides) {
      play_runs(strides, generator, series, 10000, std::numeric_limits<std::int64_t>::max(),
                path);
    } else {
      play_runs_spin_by_spin(plan, generator, series, 10000,
                             std::numeric_limits<std::int64_t>::max(), path);
    }
    benchmark::DoNotOptimize(series.successes);
    spins += series.spins;
  }
  state.counters["per_spin"] = benchmark::Counter(
      static_cast<double>(spins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["spins"] = benchmark::Counter(static_cast<double>(spins),
                                               benchmark::Counter::kAvgIterations);
}

// What each estimate pays before its first spin.
void build_strides(benchmark::State& state, RunAmounts<double> settings) {
  const RunPlan plan = *RunPlan::prepare(settings);
  for (auto _ : state) {
    const SpinStrides strides(plan);
    benchmark::DoNotOptimize(strides.stride(1, 0).change);
  }
}

struct NamedSettings {
  const char* name;
  RunAmounts<double> settings;
};

const NamedSettings estimates[] = {
    {"int_1_1000_100_200", {1, 1000, 100, 200}},
    {"float_1_1000_100_200", {1.0, 1000.0, 100.0, 200.0}},
    {"half_1000_100_500", {0.5, 1000, 100, 500}},
    {"cents_001_1000_100_200", {0.01, 1000, 100, 200}},
    {"short_25_1000_100_200", {2.5, 1000, 100, 200}},
    {"int_1_10000_1000_2000", {1, 10000, 1000, 2000}},
};

// The fastest of the repetitions (--benchmark_repetitions), the figure least disturbed by
// other work on a shared machine.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Each benchmark once per path, next to each other: name/path.
void register_all() {
  const std::vector<StreamPath> paths = available_stream_paths();
  const auto named = [](const char* what, StreamPath path) {
    return std::string(what) + "/" + stream_implementation(path).name;
  };
  for (StreamPath path : paths) {
    benchmark::RegisterBenchmark(named("twister_next", path).c_str(), twister_next, path)
        ->ComputeStatistics("min", fastest);
  }
  for (StreamPath path : paths) {
    benchmark::RegisterBenchmark(named("twister_block", path).c_str(), twister_block, path)
        ->ComputeStatistics("min", fastest);
  }
  for (StreamPath path : paths) {
    benchmark::RegisterBenchmark(named("outcome_block", path).c_str(), outcome_block, path)
        ->ComputeStatistics("min", fastest);
  }
  benchmark::RegisterBenchmark("round_to_cents", round_to_cents)
      ->ComputeStatistics("min", fastest);
  for (const NamedSettings& item : estimates) {
    benchmark::RegisterBenchmark(("build_strides/" + std::string(item.name)).c_str(),
                                 build_strides, item.settings)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", fastest);
  }
  for (const NamedSettings& item : estimates) {
    for (bool by_strides : {true, false}) {
      for (StreamPath path : paths) {
        const std::string name = std::string("estimate/") + item.name +
                                 (by_strides ? "/strides" : "/spin_by_spin");
        benchmark::RegisterBenchmark(named(name.c_str(), path).c_str(), estimate,
                                     item.settings, path, by_strides)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
