/*
 * Checks the stake ladder on doubles against 64-bit integer powers and worked values: street and
 * total stakes for the strategy's multiplier 11, for other multipliers, and past 64 bits, where
 * the stakes become infinite.
 */
#include "core/stake_ladder.hpp"

#include "core/round2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace varnel::core {
namespace {

// The strategy's own stakes: 11**(level - 1) and 11**level as exact 64-bit integers.
TEST(StakeGrowth, ElevenGivesTheStrategysStakesBitForBit) {
  const StakeGrowth& growth = strategy_growth;
  for (const double base_unit : {1.0, 0.01, 0.1, 0.37, 2.5, 0.004, 1000.1 - 981.9}) {
    std::uint64_t power = 1;
    // Level 18 is the last: its total needs 11**18, the highest power of 11 below 2**64.
    for (int level = 1; level <= 18; ++level) {
      EXPECT_EQ(growth.street_stake(level, base_unit), static_cast<double>(power) * base_unit);
      EXPECT_EQ(StakeGrowth(11).street_stake(level, base_unit),
                growth.street_stake(level, base_unit));
      // Stepped between the two checks: 11**(level - 1) for the street stake above, 11**level for
      // the total below.
      power *= 11;
      EXPECT_EQ(growth.total_stake(level, base_unit),
                round2(static_cast<double>(power) * base_unit));
      EXPECT_EQ(total_stake(level, base_unit), growth.total_stake(level, base_unit));
    }
  }
}

TEST(StakeGrowth, EachStreetStakesMultiplierPowersOfTheBaseUnit) {
  const StakeGrowth growth(12);
  EXPECT_EQ(growth.street_stake(1, 0.5), 0.5);
  // 12**2 * 0.5 = 72 on each street; over the 11 streets that makes 792.
  EXPECT_EQ(growth.street_stake(3, 0.5), 72.0);
  EXPECT_EQ(growth.total_stake(1, 0.5), 5.5);
  EXPECT_EQ(growth.total_stake(3, 0.5), 792.0);
  EXPECT_EQ(StakeGrowth(2).total_stake(40, 1.0), 11.0 * std::ldexp(1.0, 39));
}

// Past 64 bits the factor is infinite, so no balance can place the stake.
TEST(StakeGrowth, StakesBeyondSixtyFourBitsAreInfinite) {
  const StakeGrowth growth(20);
  EXPECT_EQ(growth.total_stake(15, 1.0), 11.0 * std::pow(20.0, 14));  // 11 * 20**14 < 2**64
  EXPECT_EQ(growth.street_stake(15, 1.0), std::pow(20.0, 14));
  EXPECT_TRUE(std::isinf(growth.total_stake(16, 1.0)));  // 20**15 > 2**64
  EXPECT_TRUE(std::isinf(growth.street_stake(16, 1.0)));
  EXPECT_TRUE(std::isinf(StakeGrowth(11).total_stake(19, 1.0)));  // 11**19 > 2**64
  EXPECT_TRUE(std::isinf(StakeGrowth(2).total_stake(StakeGrowth::top_level, 1.0)));
}

}  // namespace
}  // namespace varnel::core
