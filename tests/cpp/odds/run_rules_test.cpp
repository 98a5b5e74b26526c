/*
 * Pins down the rules of a run at the edges where rounding decides: how settings become cents,
 * what each level stakes and pays back, and which ending is reported first. The expected values
 * are compared as exact doubles, so a change in the order of operations can fail a test even if
 * the cents agree.
 */
#include "odds/solver/run_rules.hpp"

#include <gtest/gtest.h>

namespace varnel::odds {
namespace {

OddsSettings settings(double base_unit, double balance, double goal, double max_loss,
                      std::optional<double> table_max = std::nullopt) {
  return {base_unit, balance, goal, max_loss, table_max};
}

// Rounding the base unit as well would turn 0.004 into 0 and every stake with it.
TEST(RunRules, RoundsTheSettingsButNotTheBaseUnit) {
  const RunRules rules(settings(0.004, 20.004, 0.605, 26.4049));
  EXPECT_EQ(rules.start_balance(), 20.0);
  EXPECT_EQ(rules.target(), 20.6);    // 0.605 is stored just below 0.605
  EXPECT_EQ(rules.floor(), 20.0 - 26.4);
  EXPECT_EQ(rules.stake(1), 0.04);    // 0.044
  EXPECT_EQ(rules.stake(2), 0.48);    // 0.484
}

TEST(RunRules, StakesFollowPythonsIntTimesFloatUpToTheLastLevel) {
  // round(11**k * base_unit, 2) as the interpreter gives it.
  const RunRules rules(settings(0.3, 1000, 10, 200));
  EXPECT_EQ(rules.stake(1), 3.3);
  EXPECT_EQ(rules.stake(15), 1253174450824695.2);
  // 11**17 and 11**18 are odd and above 2**53, so a double cannot hold them exactly and the
  // product depends on how the integer is converted.
  EXPECT_EQ(rules.stake(17), 1.5163410854978813e+17);
  EXPECT_EQ(rules.stake(18), 1.6679751940476692e+18);
  EXPECT_THROW(rules.stake(top_level + 1), std::out_of_range);
}

TEST(RunRules, ComparesTheFloorAsADoubleSum) {
  // 1000.1 - 200.2 is 799.9000000000001: a first stake equal to the stop-loss does not fit.
  const RunRules rules(settings(18.2, 1000.1, 5, 200.2));
  EXPECT_EQ(rules.ending(1000.1, 1), Ending::stop_loss);
  // From 1000 the same stake, again equal to the stop-loss, does fit.
  const RunRules whole(settings(18.2, 1000, 5, 200.2));
  EXPECT_EQ(whole.ending(1000, 1), std::nullopt);
}

TEST(RunRules, ChecksTheGoalThenTheStopLossThenTheTable) {
  const RunRules rules(settings(1, 100, 10, 11, 0.5));
  EXPECT_EQ(rules.ending(110, 1), Ending::goal);            // the target itself ends the run
  // At level 5 the street stake is far above 0.5 too, yet the stop-loss is reported.
  EXPECT_EQ(rules.ending(109.99, 5), Ending::stop_loss);
  // The stake of 11 leaves exactly the floor of 89, so the stop-loss lets it pass and the table
  // decides.
  EXPECT_EQ(rules.ending(100, 1), Ending::table_limit);     // 1 per street passes 0.5
}

TEST(RunRules, AllowsAStreetStakeEqualToTheTableMaximum) {
  // The wide stop-loss lets even the level-3 stake of 1331 through, so only the table can refuse
  // it.
  const RunRules rules(settings(1, 1000, 10, 1500, 11));
  EXPECT_EQ(rules.ending(1000, 2), std::nullopt);  // 11 per street
  EXPECT_EQ(rules.ending(1000, 3), Ending::table_limit);
}

TEST(RunRules, CreditsTwelveEleventhsOfTheStakeBeforeRounding) {
  const RunRules rules(settings(0.004, 100, 10, 50));
  const double after_stake = rules.after_stake(100, 1);
  EXPECT_EQ(after_stake, 99.96);
  EXPECT_EQ(rules.after_win(after_stake, 1), 100.0);  // 99.96 + 0.0436...
  const RunRules cents(settings(0.1, 100, 10, 50));
  EXPECT_EQ(cents.after_win(cents.after_stake(98.9, 2), 2), 100.0);  // 86.8 + 12 * 1.1
}

}  // namespace
}  // namespace varnel::odds
