#include "odds/solver/run_length.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnel::odds {
namespace {

constexpr double win = 33.0 / 37.0;
constexpr double loss = 4.0 / 37.0;

// A win that stays in the only state: the run ends at its first loss, so P(spins <= s) is
// 1 - win^s and the quantile of share q is the smallest s with win^s <= 1 - q.
TEST(SpinsQuantiles, GeometricRunLengthFromOneState) {
  const WalkShape walk{0, {0}, {1}};
  std::array<std::int64_t, 3> expected{};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    expected[index] = static_cast<std::int64_t>(
        std::ceil(std::log(1 - spins_quantile_shares[index]) / std::log(win)));
  }
  EXPECT_EQ(spins_quantiles(walk, win, loss), expected);
  EXPECT_EQ(expected, (std::array<std::int64_t, 3>{7, 21, 41}));
}

// Every cycle ends the run: a win leaves the live states, a loss ends it after one spin.
TEST(SpinsQuantiles, EveryRunEndsAfterOneSpin) {
  const WalkShape walk{0, {1}, {1}};
  EXPECT_EQ(spins_quantiles(walk, win, loss), (std::array<std::int64_t, 3>{1, 1, 1}));
}

// Two states. From state 0 a streak places up to two spins: a win at level 1 climbs to state
// 1, a win at level 2 returns to state 0 two spins later. From state 1 the run ends after one
// more spin either way. No run ends at spin 1; by spin 2 all have ended but those back at
// state 0, a share of 1 - loss * win, between 90 % and 99 %.
TEST(SpinsQuantiles, CyclesOfSeveralSpinsLandWhenTheyEnd) {
  const WalkShape walk{0, {1, 0}, {2, 1}};
  const double ended_after_two = 1 - loss * win;
  ASSERT_GT(ended_after_two, 0.9);
  ASSERT_LT(ended_after_two, 0.99);
  const std::array<std::int64_t, 3> quantiles = spins_quantiles(walk, win, loss);
  EXPECT_EQ(quantiles[0], 2);
  EXPECT_EQ(quantiles[1], 2);
  // The runs back at state 0 end within two spins more, except those back there again.
  EXPECT_EQ(quantiles[2], 4);
}

// The estimate grows with both the states and the run length, and saturates.
TEST(SpinsQuantiles, EstimatesTheWorkFromTheStatesAndTheRunLength) {
  EXPECT_EQ(estimated_run_length_work(1000, 50.0), 2 * estimated_run_length_work(500, 50.0));
  EXPECT_EQ(estimated_run_length_work(1000, 50.0), 2 * estimated_run_length_work(1000, 25.0));
  EXPECT_EQ(estimated_run_length_work(10'000'000, 1e300),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace varnel::odds
