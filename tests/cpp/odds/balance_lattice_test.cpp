/*
 * Checks the conversion between decimal amounts and whole cents, then a lattice that turns
 * balances into step indexes, which needs those exact cents because double sums drift.
 */
#include "odds/solver/balance_lattice.hpp"

#include "odds/solver/unsolvable.hpp"

#include <gtest/gtest.h>

namespace varnel::odds {
namespace {

TEST(CentsOf, ReadsTheCentsOfARoundedAmount) {
  EXPECT_EQ(cents_or_refusal(0.29), 29);  // 0.29 * 100 is 28.999999999999996
  EXPECT_EQ(cents_or_refusal(1000.1), 100010);
  EXPECT_EQ(cents_or_refusal(-0.07), -7);
  EXPECT_EQ(cents_or_refusal(0.0), 0);
  EXPECT_EQ(cents_or_refusal(999999999999.99), 99999999999999);
}

TEST(CentsOf, RefusesAnAmountBetweenCents) {
  EXPECT_THROW(cents_or_refusal(0.005), UnsolvableSettings);
  EXPECT_THROW(cents_or_refusal(0.1 + 0.2), UnsolvableSettings);  // not the double nearest 0.30
}

TEST(BalanceLattice, MapsIndexesToBalancesAndBack) {
  const BalanceLattice lattice(100010, 110);  // 1000.1 in steps of 1.1
  EXPECT_EQ(lattice.balance(0), 1000.1);
  // Index -3 is 100010 - 3 * 110 = 99680 cents.
  EXPECT_EQ(lattice.balance(-3), 996.8);
  EXPECT_EQ(lattice.balance(2), 1002.3);
  EXPECT_EQ(lattice.index_of(996.8), -3);
  EXPECT_EQ(lattice.index_of(1002.3), 2);
  // 1000.2 lies 10 cents above the start, not a multiple of the 110-cent step, so it has no index.
  EXPECT_EQ(lattice.index_of(1000.2), std::nullopt);
}

}  // namespace
}  // namespace varnel::odds
