#include "odds/solver/run_length.hpp"

#include "odds/solver/run_length_transform.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnel::odds {
namespace {

constexpr double win = 33.0 / 37.0;
constexpr double loss = 4.0 / 37.0;

using Quantiles = std::array<std::int64_t, 3>;

// The walk spin by spin over every state, without bands, windows or transforms: P(the run
// has ended after s spins) for s = 0, 1, ... until all but 1e-12 have: the quantiles, and
// the expected spins.
struct SpinBySpin {
  Quantiles quantiles{};
  double expected_spins = 0;
};

SpinBySpin spin_by_spin(const WalkShape& walk) {
  std::vector<int> levels(static_cast<std::size_t>(walk.states));
  for (const LevelBand& band : walk.bands) {
    for (std::int64_t state = band.first; state <= band.last; ++state) {
      levels[static_cast<std::size_t>(state)] = band.levels;
    }
  }
  // [spins ahead][state]: the runs starting a cycle there then.
  const std::size_t ahead = walk.win_moves.size() + 2;
  std::vector<std::vector<double>> starts(ahead, std::vector<double>(levels.size(), 0.0));
  std::vector<double> ended(ahead, 0.0);
  starts[0][static_cast<std::size_t>(walk.start)] = 1;
  SpinBySpin result;
  std::size_t found = 0;
  double ended_share = 0;
  for (std::int64_t spins = 0; ended_share < 1 - 1e-12; ++spins) {
    const std::size_t now = static_cast<std::size_t>(spins) % ahead;
    ended_share += ended[now];
    result.expected_spins += static_cast<double>(spins) * ended[now];
    ended[now] = 0;
    while (found < result.quantiles.size() && ended_share >= spins_quantile_shares[found]) {
      result.quantiles[found++] = spins;
    }
    for (std::size_t state = 0; state < levels.size(); ++state) {
      const double mass = starts[now][state];
      starts[now][state] = 0;
      if (mass == 0) {
        continue;
      }
      double streak = mass;  // the runs that lost the first L spins
      for (int losses = 0; losses < levels[state]; ++losses) {
        const std::size_t then = (now + static_cast<std::size_t>(losses) + 1) % ahead;
        const auto landing = static_cast<std::int64_t>(state) +
                             walk.win_moves[static_cast<std::size_t>(losses)];
        if (landing >= 0 && landing < walk.states) {
          starts[then][static_cast<std::size_t>(landing)] += streak * win;
        } else {
          ended[then] += streak * win;
        }
        streak *= loss;
      }
      ended[(now + static_cast<std::size_t>(levels[state])) % ahead] += streak;
    }
  }
  return result;
}

// A walk whose bands settle at once: every state a band of its own length.
WalkShape walk(std::int64_t start, std::vector<std::int64_t> moves,
               std::vector<std::array<std::int64_t, 3>> bands) {
  WalkShape shape{start, 0, std::move(moves), {}};
  for (const auto& [first, last, levels] : bands) {
    shape.bands.push_back({first, last, static_cast<int>(levels), last + 1});
    shape.states = last + 1;
  }
  return shape;
}

// The same walk with its bands settling from the given states.
WalkShape settling(WalkShape shape, std::vector<std::int64_t> settled_from) {
  for (std::size_t b = 0; b < shape.bands.size(); ++b) {
    shape.bands[b].settled_from = settled_from[b];
  }
  return shape;
}

// A win that stays in the only state: the run ends at its first loss, so P(spins <= s) is
// 1 - win^s and the quantile of share q is the smallest s with win^s <= 1 - q.
TEST(SpinsQuantiles, GeometricRunLengthFromOneState) {
  const WalkShape one_state = walk(0, {0}, {{0, 0, 1}});
  Quantiles expected{};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    expected[index] = static_cast<std::int64_t>(
        std::ceil(std::log(1 - spins_quantile_shares[index]) / std::log(win)));
  }
  EXPECT_EQ(spins_quantiles(one_state, win, loss, 1 / loss), expected);
  EXPECT_EQ(expected, (Quantiles{7, 21, 41}));
}

// Every cycle ends the run: a win leaves the live states, a loss ends it after one spin.
TEST(SpinsQuantiles, EveryRunEndsAfterOneSpin) {
  EXPECT_EQ(spins_quantiles(walk(0, {1}, {{0, 0, 1}}), win, loss, 1), (Quantiles{1, 1, 1}));
}

// Two states. From state 0 a streak places up to two spins: a win at level 1 climbs to state
// 1, a win at level 2 returns to state 0 two spins later. From state 1 the run ends after one
// more spin either way. No run ends at spin 1; by spin 2 all have ended but those back at
// state 0, a share of 1 - loss * win, between 90 % and 99 %.
TEST(SpinsQuantiles, CyclesOfSeveralSpinsLandWhenTheyEnd) {
  const WalkShape two_states = walk(0, {1, 0}, {{0, 0, 2}, {1, 1, 1}});
  const double ended_after_two = 1 - loss * win;
  ASSERT_GT(ended_after_two, 0.9);
  ASSERT_LT(ended_after_two, 0.99);
  const Quantiles quantiles = spins_quantiles(two_states, win, loss, 2.2);
  EXPECT_EQ(quantiles[0], 2);
  EXPECT_EQ(quantiles[1], 2);
  // The runs back at state 0 end within two spins more, except those back there again.
  EXPECT_EQ(quantiles[2], 4);
}

struct WalkCase {
  std::string name;
  WalkShape walk;
};

void PrintTo(const WalkCase& test_case, std::ostream* out) { *out << test_case.name; }

class AgreesSpinBySpin : public testing::TestWithParam<WalkCase> {};

TEST_P(AgreesSpinBySpin, OnTheQuantiles) {
  const WalkShape& shape = GetParam().walk;
  const SpinBySpin expected = spin_by_spin(shape);
  EXPECT_EQ(spins_quantiles(shape, win, loss, expected.expected_spins), expected.quantiles);
  EXPECT_EQ(followed_quantiles(shape, win, loss), expected.quantiles);
  if (climbs_one_state_at_a_time(shape)) {
    EXPECT_EQ(transformed_quantiles(shape, win, loss, expected.expected_spins),
              expected.quantiles);
    // The expected spins size the first transform: too few cost another.
    EXPECT_EQ(transformed_quantiles(shape, win, loss, expected.expected_spins / 4),
              expected.quantiles);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SpinsQuantiles, AgreesSpinBySpin,
    testing::Values(
        // The strategy's cycles: a win after two losses drops 11 states, after three 132.
        WalkCase{"drops_of_eleven", walk(30, {1, 0, -11}, {{0, 10, 2}, {11, 99, 3}})},
        WalkCase{"drops_of_eleven_and_132",
                 walk(200, {1, 0, -11, -132}, {{0, 10, 2}, {11, 140, 3}, {141, 400, 4}})},
        // The start below a band that the goal lies in.
        WalkCase{"start_below_a_band", walk(5, {1, 0, -11}, {{0, 30, 2}, {31, 60, 3}})},
        // The start in a settled band below one whose lower states are evaluated one by one.
        WalkCase{"settled_start_below_a_band",
                 settling(walk(89, {1, 0, -11}, {{0, 120, 1}, {121, 1451, 2}, {1452, 1688, 3}}),
                          {1, 121, 1563})},
        // Stakes doubling: a win after one loss drops 9.
        WalkCase{"drops_of_nine", walk(20, {1, -9, -29}, {{0, 8, 1}, {9, 28, 2}, {29, 90, 3}})},
        // Stakes twelvefold: every win climbs one state.
        WalkCase{"every_win_climbs", walk(0, {1, 1, 1}, {{0, 10, 2}, {11, 60, 3}})},
        // Stakes thirteenfold: wins climb several states, followed spin by spin.
        WalkCase{"wins_climb_two", walk(0, {1, 2, 15}, {{0, 12, 2}, {13, 80, 3}})}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// The settling points only spare work: with every state evaluated one by one, the
// generating function is the same wherever the bands had settled. The start lies in the
// head of the top band, whose windows reach into the settled part of the band below.
TEST(RunLengthTransform, SettledBandsFoldAsTheirStatesOneByOne) {
  const WalkShape shape =
      walk(2100, {1, 0, -11, -132}, {{0, 10, 2}, {11, 2000, 3}, {2001, 7000, 4}});
  WalkShape settled = shape;
  settled.bands[1].settled_from = 11 + 400;
  settled.bands[2].settled_from = 2001 + 2000;
  RunLengthTransform by_band(settled, win, loss);
  RunLengthTransform one_by_one(shape, win, loss, true);
  EXPECT_EQ(by_band.states_evaluated(), 2000);
  EXPECT_EQ(one_by_one.states_evaluated(), 7001);
  for (const Complex z : {Complex(1, 0), Complex(0.999, 0), Complex(0, 0.9),
                          std::polar(0.9999, 0.001), std::polar(0.99, 2.5)}) {
    const Complex expected = one_by_one.at(z);
    EXPECT_LT(std::abs(by_band.at(z) - expected), 1e-12) << z;
  }
  EXPECT_NEAR(one_by_one.at(1.0).real(), 1, 1e-12);  // every run ends
}

// The estimate grows with the run length for the transform and with the states too for the
// spin by spin walk, and saturates.
TEST(SpinsQuantiles, EstimatesTheWorkFromTheStatesAndTheRunLength) {
  const WalkShape climbing = walk(0, {1, 0}, {{0, 999, 2}});
  EXPECT_GT(estimated_run_length_work(climbing, 4000.0),
            3 * estimated_run_length_work(climbing, 1000.0));
  const WalkShape rising = walk(0, {1, 2}, {{0, 999, 2}});
  WalkShape wider = walk(0, {1, 2}, {{0, 1999, 2}});
  EXPECT_EQ(estimated_run_length_work(wider, 50.0), 2 * estimated_run_length_work(rising, 50.0));
  EXPECT_EQ(estimated_run_length_work(rising, 50.0),
            2 * estimated_run_length_work(rising, 25.0));
  EXPECT_EQ(estimated_run_length_work(walk(0, {1, 2}, {{0, 9'999'999, 2}}), 1e300),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace varnel::odds
