/*
 * Compares round2 with the interpreter's rounding on the reference cases, by bit pattern, and
 * checks that the infinities and NaN survive it.
 */
#include "core/round2.hpp"

#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnel::core {
namespace {

// Bit for bit, so that the sign of a zero counts.
std::uint64_t bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

TEST(Round2, MatchesTheInterpretersRoundOnHardCases) {
  for (const reference::RoundCase& item : reference::round_cases) {
    EXPECT_EQ(bits(round2(item.value)), bits(item.rounded)) << std::hexfloat << item.value;
  }
}

TEST(Round2, PassesNonFiniteValuesThrough) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(round2(infinity), infinity);
  EXPECT_EQ(round2(-infinity), -infinity);
  // A NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result.
  EXPECT_TRUE(std::isnan(round2(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace varnel::core
