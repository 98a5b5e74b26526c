#include "strategy/engine/spin_strides.hpp"

#include "core/game_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>

namespace varnel::engine {

SpinStrides::SpinStrides(const RunPlan& plan) noexcept : plan_(plan) {
  const std::size_t count = index(plan.last_level() + 1, 0);
  strides_.reset(new (std::nothrow) Stride[count]);
  past_run_end_.reset(new (std::nothrow) Balances[count]);
  if (!strides_ || !past_run_end_) {
    strides_.reset();
    return;
  }
  // The strides of one level grow a spin at a time: each prefix of `length` spins is
  // extended by a win (into the pattern with that bit set) and by a loss (in its place).
  struct Prefix {
    std::int64_t change;  // or, once a run has ended, the balance
    std::int64_t lowest;
    std::int64_t below;  // the least balance from which some spin would not be placed
    int counter;
    bool placed;
    std::int16_t ended;
    std::int16_t successes;
    std::int16_t restart;
  };
  const int last = plan.last_level();
  const std::int64_t start = plan.start();
  const std::int64_t target = plan.target();
  // A run that ends before its first spin would end again at once: no stride goes past it.
  const bool runs_begin = start < target && start >= plan.level(1).threshold;
  std::array<Prefix, patterns> prefixes;
  // How often runs end in a stride from level 1, each spin winning with win_chance: past
  // this share, a mispredicted branch at each such stride costs more than the table load
  // on the counter's chain that taking every stride in one way costs.
  constexpr double ends_in_line_from = 0.2;
  std::array<double, spins + 1> chance_with_wins{};  // of one pattern with that many wins
  for (int wins = 0; wins <= spins; ++wins) {
    chance_with_wins[wins] = 1;
    for (int spin = 0; spin < spins; ++spin) {
      chance_with_wins[wins] *= spin < wins ? core::win_chance : 1 - core::win_chance;
    }
  }
  double ending_share = 0;
  for (int counter = 0; counter <= last; ++counter) {
    prefixes[0] = {0,       std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max(),
                   counter, counter >= 1, 0, 0, 0};
    for (int length = 0; length < spins; ++length) {
      for (std::uint64_t pattern = 0; pattern < (std::uint64_t{1} << length); ++pattern) {
        Prefix& prefix = prefixes[pattern];
        Prefix& won = prefixes[pattern | (std::uint64_t{1} << length)];
        if (!prefix.placed) {
          won = prefix;
          continue;
        }
        // The run's two tests before spin `length`.
        if (prefix.ended == 0 && prefix.counter == last) {
          // The level cannot be placed, so the run ends whatever its balance; short of the
          // target, since the spin before was a placed loss (which the range keeps true of
          // a stride that starts here).
          prefix.below = std::min(prefix.below, target - prefix.change);
          prefix.placed = runs_begin;
          prefix.ended = 1;
          prefix.restart = static_cast<std::int16_t>(length);
          prefix.change = start;
          prefix.counter = 1;
        } else if (prefix.ended == 0) {
          prefix.lowest =
              std::max(prefix.lowest, plan.level(prefix.counter).threshold - prefix.change);
          prefix.below = std::min(prefix.below, target - prefix.change);
        } else if (prefix.change >= target ||
                   prefix.change < plan.level(prefix.counter).threshold) {
          prefix.ended += 1;
          prefix.successes += prefix.change >= target ? 1 : 0;
          prefix.restart = static_cast<std::int16_t>(length);
          prefix.change = start;
          prefix.counter = 1;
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
    for (std::uint64_t pattern = 0; pattern < patterns; ++pattern) {
      const Prefix& prefix = prefixes[pattern];
      const Balances plays =
          prefix.placed && prefix.below > prefix.lowest
              ? Balances{prefix.lowest, static_cast<std::uint64_t>(prefix.below) -
                                            static_cast<std::uint64_t>(prefix.lowest)}
              : Balances{0, 0};
      strides_[index(counter, pattern)] = {prefix.change,
                                           plays,
                                           prefix.ended,
                                           prefix.successes,
                                           prefix.restart,
                                           static_cast<std::int16_t>(prefix.counter)};
      past_run_end_[index(counter, pattern)] = prefix.ended != 0 ? plays : Balances{0, 0};
      if (counter == 1 && prefix.ended != 0) {
        ending_share += chance_with_wins[std::popcount(pattern)];
      }
    }
  }
  ends_in_line_ = ending_share >= ends_in_line_from;
  if (!ends_in_line_) {
    for (std::size_t i = 0; i < index(last + 1, 0); ++i) {
      if (strides_[i].ended != 0) {
        strides_[i].plays = {0, 0};
      }
    }
  }
}

}  // namespace varnel::engine
