#include "strategy/engine/spin_strides.hpp"

#include "core/game_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>

namespace varnel::engine {

namespace {

using Balances = SpinStrides::Balances;

// The first `length` spins of the strides from one level, for one pattern of their outcomes.
struct Prefix {
  std::int64_t change;  // as Stride::change
  std::int64_t lowest;  // the least balance from which every spin so far is placed
  std::int64_t below;   // the least balance from which some spin would not be placed
  int counter;
  bool placed;  // from some balance
  std::int16_t ended;
  std::int16_t successes;
  std::int16_t restart;
};

using Prefixes = std::array<Prefix, SpinStrides::patterns>;

// The chance of one pattern of outcomes with `wins` wins.
constexpr std::array<double, SpinStrides::spins + 1> pattern_chances = [] {
  std::array<double, SpinStrides::spins + 1> chances{};
  for (int wins = 0; wins <= SpinStrides::spins; ++wins) {
    chances[wins] = 1;
    for (int spin = 0; spin < SpinStrides::spins; ++spin) {
      chances[wins] *= spin < wins ? core::win_chance : 1 - core::win_chance;
    }
  }
  return chances;
}();

// Past this share of level 1's strides with runs ending in them, a mispredicted branch at
// each such stride costs more than the table load on the counter's chain that taking
// every stride in one way costs.
constexpr double ends_in_line_from = 0.2;

// The run's two tests before spin `length` of a placed prefix, and the end of the run they
// make, if any.
void test_before_spin(const RunPlan& plan, int length, Prefix& prefix) noexcept {
  const std::int64_t target = plan.target();
  // A run that ends before its first spin would end again at once: no stride goes past it.
  const bool runs_begin = plan.start() < target && plan.start() >= plan.level(1).threshold;
  const auto end_run = [&] {
    prefix.restart = static_cast<std::int16_t>(length);
    prefix.change = plan.start();
    prefix.counter = 1;
  };
  if (prefix.ended == 0 && prefix.counter == plan.last_level()) {
    // The level cannot be placed, so the run ends whatever its balance; short of the
    // target, since the spin before was a placed loss (which the range keeps true of a
    // stride that starts here).
    prefix.below = std::min(prefix.below, target - prefix.change);
    prefix.placed = runs_begin;
    prefix.ended = 1;
    end_run();
  } else if (prefix.ended == 0) {
    prefix.lowest =
        std::max(prefix.lowest, plan.level(prefix.counter).threshold - prefix.change);
    prefix.below = std::min(prefix.below, target - prefix.change);
  } else if (prefix.change >= target || prefix.change < plan.level(prefix.counter).threshold) {
    prefix.ended += 1;
    prefix.successes += prefix.change >= target ? 1 : 0;
    end_run();
  }
}

// The strides from level `counter`, grown a spin at a time: each prefix of `length` spins
// is extended by a win (into the pattern with that bit set) and by a loss (in its place).
void grow_prefixes(const RunPlan& plan, int counter, Prefixes& prefixes) noexcept {
  prefixes[0] = {.change = 0,
                 .lowest = std::numeric_limits<std::int64_t>::min(),
                 .below = std::numeric_limits<std::int64_t>::max(),
                 .counter = counter,
                 .placed = counter >= 1,
                 .ended = 0,
                 .successes = 0,
                 .restart = 0};
  for (int length = 0; length < SpinStrides::spins; ++length) {
    for (std::uint64_t pattern = 0; pattern < (std::uint64_t{1} << length); ++pattern) {
      Prefix& prefix = prefixes[pattern];
      Prefix& won = prefixes[pattern | (std::uint64_t{1} << length)];
      if (prefix.placed) {
        test_before_spin(plan, length, prefix);
      }
      won = prefix;
      if (!prefix.placed) {
        continue;
      }
      const Level& level = plan.level(prefix.counter);
      won.change += level.change[1];
      won.counter = 1;
      prefix.change += level.change[0];
      prefix.counter += 1;
    }
  }
}

// The balances from which every spin of a prefix is placed.
Balances placed_from(const Prefix& prefix) noexcept {
  if (!prefix.placed || prefix.below <= prefix.lowest) {
    return {.lowest = 0, .span = 0};
  }
  return {.lowest = prefix.lowest,
          .span = static_cast<std::uint64_t>(prefix.below) -
                  static_cast<std::uint64_t>(prefix.lowest)};
}

}  // namespace

SpinStrides::SpinStrides(const RunPlan& plan) noexcept : plan_(plan) {
  const std::size_t count = index(plan.last_level() + 1, 0);
  strides_.reset(new (std::nothrow) Stride[count]);
  past_run_end_.reset(new (std::nothrow) Balances[count]);
  if (!strides_ || !past_run_end_) {
    strides_.reset();
    return;
  }
  Prefixes prefixes;
  double ending_share = 0;  // of level 1's strides, by their chances
  for (int counter = 0; counter <= plan.last_level(); ++counter) {
    grow_prefixes(plan, counter, prefixes);
    for (std::uint64_t pattern = 0; pattern < patterns; ++pattern) {
      const Prefix& prefix = prefixes[pattern];
      const Balances placed = placed_from(prefix);
      strides_[index(counter, pattern)] = {.change = prefix.change,
                                           .taken_from = placed,
                                           .ended = prefix.ended,
                                           .successes = prefix.successes,
                                           .restart = prefix.restart,
                                           .counter = static_cast<std::int16_t>(prefix.counter)};
      past_run_end_[index(counter, pattern)] = prefix.ended != 0 ? placed : Balances{0, 0};
      if (counter == 1 && prefix.ended != 0) {
        ending_share += pattern_chances[std::popcount(pattern)];
      }
    }
  }
  ends_in_line_ = ending_share >= ends_in_line_from;
  if (!ends_in_line_) {
    for (std::size_t i = 0; i < count; ++i) {
      if (strides_[i].ended != 0) {
        strides_[i].taken_from = {.lowest = 0, .span = 0};
      }
    }
  }
}

}  // namespace varnel::engine
