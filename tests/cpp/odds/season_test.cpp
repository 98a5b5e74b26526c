/*
 * Checks solve_season(), which plays one run after another, each from the bankroll the last one
 * left, for as long as that bankroll covers the stop-loss. The reference is a two-session season
 * worked out by hand, then solve_odds() for a season of one session, then the solver's own sums
 * over pairs for its transforms. Bankrolls are matched as exact doubles through as_map(), and the
 * transforms' probabilities within the error that expect_probability() allows. The last tests hold
 * refusals to their full messages and check rounding at the limit.
 */
#include "odds/solver/season.hpp"

#include "odds/solver/unsolvable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace varnel::odds {
namespace {

constexpr double win = 33.0 / 37.0;
constexpr double loss = 4.0 / 37.0;

OddsSettings settings(double base_unit, double balance, double goal, double max_loss,
                      std::optional<double> table_max = std::nullopt) {
  return {base_unit, balance, goal, max_loss, table_max};
}

// Entries with the same balance add up, so two results compare equal however they split a
// bankroll's probability. Keys are exact doubles: balances that differ in their last bit stay
// apart.
std::map<double, double> as_map(const std::vector<FinalBalance>& entries) {
  std::map<double, double> map;
  for (const FinalBalance& entry : entries) {
    map[entry.balance] += entry.probability;
  }
  return map;
}

// Every loss ends a run (level 2's 121 does not fit), 11 below where it began; three wins
// reach the goal. A run that loses leaves the bankroll below the stop-loss line 95, so the
// second session starts only after a first that reached its goal.
TEST(SolveSeason, TwoSessionsWithRuinByHand) {
  const Season season = solve_season(settings(1, 100, 3, 95), 2);
  EXPECT_EQ(season.sessions, 2);
  const std::map<double, double> expected{
      {89, loss},
      {90, win * loss},
      {91, win * win * loss},
      {92, std::pow(win, 3) * loss},
      {93, std::pow(win, 4) * loss},
      {94, std::pow(win, 5) * loss},
      {106, std::pow(win, 6)}};
  const std::map<double, double> actual = as_map(season.final_bankrolls);
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [bankroll, probability] : expected) {
    EXPECT_NEAR(actual.at(bankroll), probability, 1e-15) << bankroll;
  }
  // Ruined means that a later session could not start. Only a lost first session counts, with 1 -
  // win^3; the runs that end the second at 92 to 94 are below 95 too, but have no session left to
  // miss.
  EXPECT_NEAR(season.p_ruined, 1 - std::pow(win, 3), 1e-15);
  EXPECT_NEAR(season.p_every_session_won, std::pow(win, 6), 1e-15);
  EXPECT_NEAR(season.p_ahead, std::pow(win, 6), 1e-15);
  double expected_bankroll = 0;
  for (const auto& [bankroll, probability] : expected) {
    expected_bankroll += bankroll * probability;
  }
  EXPECT_NEAR(season.expected_final_bankroll, expected_bankroll, 1e-12);
  // After the first session: 89 with 10.8 %, 90 with 9.6 %, 91 with 8.6 % (29.0 % in all),
  // 103 with 71 %.
  ASSERT_EQ(season.bankroll_quantiles.size(), 2u);
  // The shares add up to 10.8 %, 20.4 % and 29.0 % at 89, 90 and 91, then to 1 at 103. Row 0
  // belongs to the first session alone.
  EXPECT_EQ(season.bankroll_quantiles[0], (std::array<double, 5>{89, 91, 103, 103, 103}));
}

// One session is one run: its final balances, P(goal) and nothing ruined.
TEST(SolveSeason, OneSessionIsTheRun) {
  for (const OddsSettings& one : {settings(0.1, 500, 20, 200), settings(1, 1000, 100, 200),
                                  settings(1, 100, 20, 50, 5)}) {
    const Odds run = solve_odds(one);
    const Season season = solve_season(one, 1);
    ASSERT_EQ(season.final_bankrolls.size(), run.final_balances.size());
    for (std::size_t index = 0; index < run.final_balances.size(); ++index) {
      // Exact equality, entry by entry: a single session must hand on the run's balances in their
      // order, with no rounding from a convolution.
      EXPECT_EQ(season.final_bankrolls[index].balance, run.final_balances[index].balance);
      EXPECT_EQ(season.final_bankrolls[index].probability, run.final_balances[index].probability);
    }
    EXPECT_EQ(season.p_every_session_won, run.p_goal);
    EXPECT_EQ(season.p_ruined, 0);
    EXPECT_NEAR(season.expected_final_bankroll, run.expected_final_balance, 1e-9);
  }
}

struct ConvolutionCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold letters, digits
  // and underscores only.
  std::string name;
  OddsSettings settings;
  int sessions;
};

void PrintTo(const ConvolutionCase& test_case, std::ostream* out) { *out << test_case.name; }

class BothConvolutions : public testing::TestWithParam<ConvolutionCase> {};

// The error the season allows: relative 1e-9, or 1e-15 for the probabilities below 1e-6.
void expect_probability(double actual, double expected, const std::string& what) {
  EXPECT_LE(std::abs(actual - expected), std::max(1e-15, 1e-9 * expected))
      << what << ": " << actual << " against " << expected;
}

// The transforms against the sums over every pair, which have positive terms only.
TEST_P(BothConvolutions, AgreeWithinTheSeasonsError) {
  const ConvolutionCase& test_case = GetParam();
  const Season pairs = solve_season(test_case.settings, test_case.sessions, {},
                                    Convolution::pairs);
  const Season transform = solve_season(test_case.settings, test_case.sessions, {},
                                        Convolution::transform);
  expect_probability(transform.p_every_session_won, pairs.p_every_session_won, "P(all won)");
  expect_probability(transform.p_ahead, pairs.p_ahead, "P(ahead)");
  expect_probability(transform.p_ruined, pairs.p_ruined, "P(ruined)");
  EXPECT_NEAR(transform.expected_final_bankroll, pairs.expected_final_bankroll,
              1e-9 * pairs.expected_final_bankroll);
  const std::map<double, double> expected = as_map(pairs.final_bankrolls);
  const std::map<double, double> actual = as_map(transform.final_bankrolls);
  for (const auto& [bankroll, probability] : expected) {
    // A bankroll the transforms leave out counts as probability 0, which passes only where the
    // pairs give it at most 1e-15.
    const auto found = actual.find(bankroll);
    expect_probability(found == actual.end() ? 0.0 : found->second, probability,
                       "bankroll " + std::to_string(bankroll));
  }
  // The other direction: a bankroll that only the transforms produce may hold a rounding residue
  // of at most 1e-15.
  for (const auto& [bankroll, probability] : actual) {
    if (!expected.contains(bankroll)) {
      expect_probability(probability, 0, "bankroll " + std::to_string(bankroll));
    }
  }
  EXPECT_EQ(transform.bankroll_quantiles, pairs.bankroll_quantiles);
  double total = 0;
  for (const FinalBalance& entry : transform.final_bankrolls) {
    total += entry.probability;
  }
  // Many residues within their own bound could still add up, so the total has a bound of its own.
  EXPECT_NEAR(total, 1, 1e-12);
}

// In ruined_at_once a lost first session takes 11 + 121 = 132 or more of the bankroll's 150 less
// what it had won: from 150 itself 18 are left, which cannot cover the stop-loss of 140.
INSTANTIATE_TEST_SUITE_P(
    SolveSeason, BothConvolutions,
    testing::Values(
        ConvolutionCase{"a_month_of_tenths", settings(0.1, 1000, 100, 200), 30},
        // Most sessions reach the goal; a lost one leaves the bankroll near the stop-loss.
        ConvolutionCase{"often_won_then_ruined", settings(0.1, 500, 20, 200), 30},
        // Runs stop at the table limit after one loss, often above where they began.
        ConvolutionCase{"table_limit_above_the_start", settings(1, 100, 20, 50, 5), 40},
        ConvolutionCase{"ruined_at_once", settings(1, 150, 10, 140), 12}),
    [](const testing::TestParamInfo<ConvolutionCase>& info) { return info.param.name; });

TEST(SolveSeason, TheQuantilesOfEachSessionRise) {
  const Season season = solve_season(settings(0.1, 1000, 100, 200), 10);
  ASSERT_EQ(season.bankroll_quantiles.size(), 10u);
  for (const auto& row : season.bankroll_quantiles) {
    EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
  }
}

struct RefusedSeason {
  std::string name;
  OddsSettings settings;
  int sessions;
  std::string message;
};

void PrintTo(const RefusedSeason& test_case, std::ostream* out) { *out << test_case.name; }

class SeasonRefuses : public testing::TestWithParam<RefusedSeason> {};

TEST_P(SeasonRefuses, WithAMessageThatSaysWhy) {
  try {
    solve_season(GetParam().settings, GetParam().sessions);
    // Reached only when nothing was thrown. An exception of another type passes the catch below
    // and fails the test as well.
    FAIL() << "no error";
  } catch (const UnsolvableSettings& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// a_setting_first breaks two rules, with a base unit of 0 and a stop-loss above the balance, and
// expects the base unit's message: the run's own rules come before the season's.
INSTANTIATE_TEST_SUITE_P(
    SolveSeason, SeasonRefuses,
    testing::Values(
        RefusedSeason{"no_session", settings(1, 1000, 100, 200), 0,
                    "sessions must be a whole number from 1 to 10000, got 0"},
        RefusedSeason{"too_many_sessions", settings(1, 1000, 100, 200), 10001,
                    "sessions must be a whole number from 1 to 10000, got 10001"},
        RefusedSeason{"stop_loss_above_the_balance", settings(1, 1000, 100, 1000.01), 3,
                    "max_loss must be at most the initial balance, got 1000.01"},
        RefusedSeason{"a_setting_first", settings(0, 1000, 100, 2000), 3,
                    "base_unit must be more than 0, got 0"}),
    [](const testing::TestParamInfo<RefusedSeason>& info) { return info.param.name; });

TEST(SolveSeason, AStopLossThatRoundsToTheBalanceIsAccepted) {
  // In cents 1000.004 is 1000.00, no more than the balance, while the 1000.01 refused above is one
  // cent over.
  EXPECT_EQ(solve_season(settings(1, 1000, 100, 1000.004), 2).sessions, 2);
}

}  // namespace
}  // namespace varnel::odds
