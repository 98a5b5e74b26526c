#include "odds/solver/run_length.hpp"

#include "odds/solver/fourier.hpp"
#include "odds/solver/run_length_transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace varnel::odds {

namespace {

// Some milliseconds of steps.
constexpr std::int64_t steps_between_cancel_checks = std::int64_t{1} << 22;

// The estimate's steps, some 3.5 ns each: a state followed over one spin, 1; a band's fixed
// point at one z, about 60; a state of the generating function evaluated one by one at one
// z, about 8 and 8 more for each window of drops it reads.
constexpr std::int64_t steps_per_band = 60;
constexpr std::int64_t steps_per_state_evaluated = 8;

std::int64_t saturated(double work) {
  return work >= 9e18 ? std::numeric_limits<std::int64_t>::max()
                      : static_cast<std::int64_t>(work);
}

// ---- Following the runs spin by spin, for the walks that climb several states at once.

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

int longest_streak(const WalkShape& walk) {
  int longest = 1;
  for (const LevelBand& band : walk.bands) {
    longest = std::max(longest, band.levels);
  }
  return longest;
}

// The states of a band share every move, so a spin moves a band's runs with one pass over
// contiguous memory per streak length.
}  // namespace

std::array<std::int64_t, 3> followed_quantiles(const WalkShape& walk, double win_chance,
                                               double loss_chance,
                                               const CancelCheck& cancel_check) {
  CancelCheckPacer pacer(cancel_check, steps_between_cancel_checks);
  const std::int64_t states = walk.states;
  const int longest = longest_streak(walk);
  std::vector<double> all_lost(static_cast<std::size_t>(longest) + 1, 1.0);
  for (std::size_t losses = 1; losses < all_lost.size(); ++losses) {
    all_lost[losses] = all_lost[losses - 1] * loss_chance;
  }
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
    for (const LevelBand& band : walk.bands) {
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

namespace {

// ---- The distribution of the run length from its generating function on a circle.

// The values E[z^T] at z = r e^(2 pi i k / M) for k = 0 .. M/2 are the spectrum of the
// sequence P(T = s) r^s folded onto s mod M. With r^M = folding, the runs longer than M
// spins add at most `folding` times their share to the spins below M, while the inverse
// transform's roundings grow by r^-s <= folding^-(1/2) up to M/2, the range used.
constexpr double folding = 1e-8;

// The first length tried: most runs end within five times their expected spins.
std::size_t first_transform_length(double expected_spins) {
  return transform_length(static_cast<std::size_t>(std::ceil(10.0 * expected_spins)) + 64);
}

std::int64_t windows_of(const WalkShape& walk) {
  return std::count_if(walk.win_moves.begin(), walk.win_moves.end(),
                       [](std::int64_t move) { return move < 0; });
}

// The steps of one value of the generating function.
std::int64_t steps_per_value(const WalkShape& walk, const RunLengthTransform& transform) {
  return steps_per_band * std::max<std::int64_t>(1, transform.bands_solved()) +
         steps_per_state_evaluated * (1 + windows_of(walk)) * transform.states_evaluated();
}

std::int64_t transform_work(const WalkShape& walk, double expected_spins) {
  const RunLengthTransform transform(walk, 0.5, 0.5);
  return saturated(static_cast<double>(steps_per_value(walk, transform)) *
                   static_cast<double>(first_transform_length(expected_spins) / 2 + 1));
}

// The runs spread over up to every state and are followed to their 99 % run length: over
// the settings of the tests, the work came to 0.3 to 1.5 times states * expected spins.
std::int64_t following_work(const WalkShape& walk, double expected_spins) {
  return saturated(2.0 * static_cast<double>(walk.states) * std::max(expected_spins, 1.0));
}

// Where the generating function's states evaluated one by one cost more than following
// the runs (a start just above where a level begins to fit, and short runs), the runs are
// followed.
bool transformed(const WalkShape& walk, double expected_spins) {
  return climbs_one_state_at_a_time(walk) &&
         transform_work(walk, expected_spins) <= following_work(walk, expected_spins);
}

}  // namespace

std::array<std::int64_t, 3> transformed_quantiles(const WalkShape& walk, double win_chance,
                                                  double loss_chance, double expected_spins,
                                                  const CancelCheck& cancel_check) {
  RunLengthTransform transform(walk, win_chance, loss_chance);
  CancelCheckPacer pacer(cancel_check, steps_between_cancel_checks);
  const std::int64_t value_steps = steps_per_value(walk, transform);
  for (std::size_t length = first_transform_length(expected_spins);; length *= 2) {
    const double log_radius = std::log(folding) / static_cast<double>(length);
    const double radius = std::exp(log_radius);
    std::vector<Complex> values(length / 2 + 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
      pacer.advance(value_steps);
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) /
                           static_cast<double>(length);
      values[k] = transform.at(std::polar(radius, angle));
    }
    RealTransform(length).sequence(values);
    std::array<std::int64_t, 3> quantiles{};
    std::size_t found = 0;
    double ended_share = 0;
    for (std::size_t spins = 0; spins <= length / 2 && found < quantiles.size(); ++spins) {
      const Complex pair = values[spins / 2];
      const double tilted = spins % 2 == 0 ? pair.real() : pair.imag();
      ended_share += tilted * std::exp(-log_radius * static_cast<double>(spins));
      while (found < quantiles.size() && ended_share >= spins_quantile_shares[found]) {
        quantiles[found++] = static_cast<std::int64_t>(spins);
      }
    }
    // By Markov's inequality 99 % of the runs end within 100 times their expected spins:
    // beyond that only roundings can keep the share below.
    if (found == quantiles.size() ||
        static_cast<double>(length / 2) > 100.0 * expected_spins + 1.0) {
      std::fill(quantiles.begin() + static_cast<std::ptrdiff_t>(found), quantiles.end(),
                static_cast<std::int64_t>(length / 2));
      return quantiles;
    }
  }
}

bool climbs_one_state_at_a_time(const WalkShape& walk) {
  return std::all_of(walk.win_moves.begin(), walk.win_moves.end(),
                     [](std::int64_t move) { return move <= 1; });
}

std::int64_t estimated_run_length_work(const WalkShape& walk, double expected_spins) {
  return transformed(walk, expected_spins) ? transform_work(walk, expected_spins)
                                           : following_work(walk, expected_spins);
}

std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance, double expected_spins,
                                            const CancelCheck& cancel_check) {
  if (transformed(walk, expected_spins)) {
    return transformed_quantiles(walk, win_chance, loss_chance, expected_spins, cancel_check);
  }
  return followed_quantiles(walk, win_chance, loss_chance, cancel_check);
}

}  // namespace varnel::odds
