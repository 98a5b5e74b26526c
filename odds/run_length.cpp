#include "odds/run_length.hpp"

#include "odds/unsolvable.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace varnel::odds {

namespace {

// Some milliseconds of state-spins.
constexpr std::int64_t state_spins_between_checkpoints = std::int64_t{1} << 22;

// The runs at level 1 in each state after one number of spins, and the range holding them.
struct Slice {
  std::vector<double> mass;
  std::int64_t lowest = 0;
  std::int64_t highest = -1;

  void add(std::int64_t state, double probability) {
    mass[static_cast<std::size_t>(state)] += probability;
    if (lowest > highest) {
      lowest = highest = state;
    } else {
      lowest = std::min(lowest, state);
      highest = std::max(highest, state);
    }
  }
  bool empty() const { return lowest > highest; }
};

}  // namespace

std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance, std::int64_t max_work,
                                            const Checkpoint& checkpoint) {
  CheckpointPacer pacer(checkpoint, state_spins_between_checkpoints);
  const auto states = static_cast<std::int64_t>(walk.levels.size());
  const int longest = *std::max_element(walk.levels.begin(), walk.levels.end());
  std::vector<double> all_lost(static_cast<std::size_t>(longest) + 1, 1.0);
  for (std::size_t losses = 1; losses < all_lost.size(); ++losses) {
    all_lost[losses] = all_lost[losses - 1] * loss_chance;
  }
  // A cycle ends at most `longest` spins after it began: slices and endings that far ahead
  // are kept, each in the ring slot of its spin count.
  const std::size_t ring = static_cast<std::size_t>(longest) + 1;
  std::vector<Slice> slices(ring, Slice{std::vector<double>(static_cast<std::size_t>(states))});
  std::vector<double> ended(ring, 0.0);
  slices[0].add(walk.start, 1.0);

  std::array<std::int64_t, 3> quantiles{};
  std::size_t found = 0;
  double ended_share = 0;
  std::int64_t work = 0;
  std::size_t idle_spins = 0;  // spins in a row with no run left to follow
  for (std::int64_t spins = 0;; ++spins) {
    const auto now = static_cast<std::size_t>(spins % static_cast<std::int64_t>(ring));
    ended_share += std::exchange(ended[now], 0.0);
    while (found < quantiles.size() && ended_share >= spins_quantile_shares[found]) {
      quantiles[found++] = spins;
    }
    Slice& slice = slices[now];
    // Rounding can leave the shares a hair below 99 % once every run has ended.
    idle_spins = slice.empty() ? idle_spins + 1 : 0;
    if (found == quantiles.size() || idle_spins > ring) {
      std::fill(quantiles.begin() + static_cast<std::ptrdiff_t>(found), quantiles.end(), spins);
      return quantiles;
    }
    if (slice.empty()) {
      continue;
    }
    const std::int64_t width = slice.highest - slice.lowest + 1;
    pacer.advance(width);
    work += width;
    if (work > max_work) {
      throw UnsolvableSettings(
          "following the runs to their 99 % run length takes more than " +
          std::to_string(max_work) + " state-spins over " + std::to_string(states) +
          " states; the goal and the stop-loss span too many base units");
    }
    for (std::int64_t state = slice.lowest; state <= slice.highest; ++state) {
      const double mass = std::exchange(slice.mass[static_cast<std::size_t>(state)], 0.0);
      if (mass == 0) {
        continue;
      }
      const int levels = walk.levels[static_cast<std::size_t>(state)];
      for (int losses = 0; losses < levels; ++losses) {
        const double share = mass * all_lost[static_cast<std::size_t>(losses)] * win_chance;
        const std::int64_t landing = state + walk.win_moves[static_cast<std::size_t>(losses)];
        const std::size_t then = (now + static_cast<std::size_t>(losses) + 1) % ring;
        if (landing < 0 || landing >= states) {
          ended[then] += share;
        } else {
          slices[then].add(landing, share);
        }
      }
      ended[(now + static_cast<std::size_t>(levels)) % ring] +=
          mass * all_lost[static_cast<std::size_t>(levels)];
    }
    slice.lowest = 0;
    slice.highest = -1;
  }
}

}  // namespace varnel::odds
