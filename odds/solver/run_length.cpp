#include "odds/solver/run_length.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace varnel::odds {

namespace {

// Some milliseconds of state-spins.
constexpr std::int64_t state_spins_between_cancel_checks = std::int64_t{1} << 22;

// The runs at level 1 in each state after one number of spins, and the range holding them.
struct Slice {
  std::vector<double> mass;
  std::int64_t lowest = 0;
  std::int64_t highest = -1;

  bool empty() const { return lowest > highest; }
  void cover(std::int64_t from, std::int64_t to) {
    if (empty()) {
      lowest = from;
      highest = to;
    } else {
      lowest = std::min(lowest, from);
      highest = std::max(highest, to);
    }
  }
};

// States next to each other whose cycles place the same number of spins. The states of a
// band share every move, so a spin moves a band's runs with one pass over contiguous
// memory per streak length.
struct Band {
  std::int64_t first;
  std::int64_t last;
  int levels;
};

std::vector<Band> bands_of(const std::vector<std::uint8_t>& levels) {
  std::vector<Band> bands;
  for (std::int64_t state = 0; state < static_cast<std::int64_t>(levels.size()); ++state) {
    const int level_count = levels[static_cast<std::size_t>(state)];
    if (bands.empty() || bands.back().levels != level_count) {
      bands.push_back({state, state, level_count});
    } else {
      bands.back().last = state;
    }
  }
  return bands;
}

// In four sums side by side: one chain of additions would wait on each one in turn.
double total(const std::vector<double>& mass, std::int64_t from, std::int64_t to) {
  std::array<double, 4> sums{};
  std::int64_t state = from;
  for (; state + 3 <= to; state += 4) {
    for (std::size_t lane = 0; lane < sums.size(); ++lane) {
      sums[lane] += mass[static_cast<std::size_t>(state) + lane];
    }
  }
  for (; state <= to; ++state) {
    sums[0] += mass[static_cast<std::size_t>(state)];
  }
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

}  // namespace

std::int64_t estimated_run_length_work(std::int64_t states, double expected_spins) {
  // The runs spread over up to every state and are followed to their 99 % run length: over
  // the settings of the tests, the work came to 0.3 to 1.5 times states * expected spins.
  const double estimate = 2.0 * static_cast<double>(states) * std::max(expected_spins, 1.0);
  return estimate >= 9e18 ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(estimate);
}

std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance, const CancelCheck& cancel_check) {
  CancelCheckPacer pacer(cancel_check, state_spins_between_cancel_checks);
  const auto states = static_cast<std::int64_t>(walk.levels.size());
  const int longest = *std::max_element(walk.levels.begin(), walk.levels.end());
  std::vector<double> all_lost(static_cast<std::size_t>(longest) + 1, 1.0);
  for (std::size_t losses = 1; losses < all_lost.size(); ++losses) {
    all_lost[losses] = all_lost[losses - 1] * loss_chance;
  }
  const std::vector<Band> bands = bands_of(walk.levels);
  // A cycle ends at most `longest` spins after it began: slices and endings that far ahead
  // are kept, each in the ring slot of its spin count.
  const std::size_t ring = static_cast<std::size_t>(longest) + 1;
  std::vector<Slice> slices(ring, Slice{std::vector<double>(static_cast<std::size_t>(states))});
  std::vector<double> ended(ring, 0.0);
  slices[0].mass[static_cast<std::size_t>(walk.start)] = 1.0;
  slices[0].cover(walk.start, walk.start);

  std::array<std::int64_t, 3> quantiles{};
  std::size_t found = 0;
  double ended_share = 0;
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
    pacer.advance(slice.highest - slice.lowest + 1);
    double* const mass = slice.mass.data();
    for (const Band& band : bands) {
      const std::int64_t from = std::max(band.first, slice.lowest);
      const std::int64_t to = std::min(band.last, slice.highest);
      if (from > to) {
        continue;
      }
      for (int losses = 0; losses < band.levels; ++losses) {
        const double chance = all_lost[static_cast<std::size_t>(losses)] * win_chance;
        const std::int64_t move = walk.win_moves[static_cast<std::size_t>(losses)];
        const std::size_t then = (now + static_cast<std::size_t>(losses) + 1) % ring;
        // The landings inside the live states go on; the others end the run there.
        const std::int64_t inside_from = std::max(from, -move);
        const std::int64_t inside_to = std::min(to, states - 1 - move);
        if (inside_from > inside_to) {
          ended[then] += chance * total(slice.mass, from, to);
          continue;
        }
        ended[then] += chance * (total(slice.mass, from, inside_from - 1) +
                                 total(slice.mass, inside_to + 1, to));
        Slice& target = slices[then];
        double* const landing = target.mass.data() + move;
        for (std::int64_t state = inside_from; state <= inside_to; ++state) {
          landing[state] += chance * mass[state];
        }
        target.cover(inside_from + move, inside_to + move);
      }
      ended[(now + static_cast<std::size_t>(band.levels)) % ring] +=
          all_lost[static_cast<std::size_t>(band.levels)] * total(slice.mass, from, to);
    }
    std::fill(slice.mass.begin() + slice.lowest, slice.mass.begin() + slice.highest + 1, 0.0);
    slice.lowest = 0;
    slice.highest = -1;
  }
}

}  // namespace varnel::odds
