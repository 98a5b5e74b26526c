/*
 * Checks solve_odds() and solve_goals() against results reached in other ways. Small runs are
 * worked out by hand in powers of win and loss. For larger ones dense_odds() solves the linear
 * equations for the expected visits, and quantiles_over_balances() moves probability forward spin
 * by spin; both number the reachable balances in the order found, with the start as 0, and take
 * the moves from RunRules and play_cycle(). solve_goals() in turn must equal solve_odds() bit for
 * bit. Final balances are matched as exact doubles, so the expected ones must be the very values
 * the run's rounding gives.
 */
#include "odds/solver/solver.hpp"

#include "odds/solver/balance_lattice.hpp"
#include "odds/solver/cycle.hpp"
#include "odds/solver/run_length.hpp"
#include "odds/solver/run_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace varnel::odds {
namespace {

constexpr double win = 33.0 / 37.0;
constexpr double loss = 4.0 / 37.0;
constexpr double tight = 1e-14;

OddsSettings settings(double base_unit, double balance, double goal, double max_loss,
                      std::optional<double> table_max = std::nullopt) {
  return {base_unit, balance, goal, max_loss, table_max};
}

std::map<double, double> final_balances(const Odds& odds) {
  std::map<double, double> balances;
  for (const FinalBalance& entry : odds.final_balances) {
    // Assigned, not added: a balance listed twice would keep only its last probability, so the
    // comparisons rely on each balance being listed once.
    balances[entry.balance] = entry.probability;
  }
  return balances;
}

void expect_final_balances_near(const Odds& odds, const std::map<double, double>& expected,
                                double tolerance) {
  const std::map<double, double> actual = final_balances(odds);
  // Equal sizes together with the lookups below also rule out balances that are not expected.
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [balance, probability] : expected) {
    ASSERT_EQ(actual.count(balance), 1u) << "no final balance " << balance;
    EXPECT_NEAR(actual.at(balance), probability, tolerance) << "final balance " << balance;
  }
}

TEST(SolveOdds, OnlyTheFirstLevelFits) {
  // Level 2 (121) never fits in a stop-loss of 20: each loss ends the run.
  const Odds odds = solve_odds(settings(1, 100, 3, 20));
  // The goal lies three wins above 100, and as no loss can be made up, all three must come in a
  // row.
  EXPECT_NEAR(odds.p_goal, win * win * win, tight);
  EXPECT_NEAR(odds.p_stop_loss, 1 - win * win * win, tight);
  EXPECT_EQ(odds.p_table_limit, 0);
  EXPECT_NEAR(odds.expected_spins, 1 + win + win * win, tight);
  expect_final_balances_near(
      odds, {{89, loss}, {90, win * loss}, {91, win * win * loss}, {103, win * win * win}},
      tight);
  EXPECT_NEAR(odds.expected_final_balance,
              89 * loss + 90 * win * loss + 91 * win * win * loss + 103 * win * win * win, 1e-12);
}

TEST(SolveOdds, ALossThenAWinReturnsToTheSameBalance) {
  // From each balance: a win climbs 1, a loss then a win comes back, two losses stop the run
  // 132 lower (level 3 never fits). So P(climb) = win / (1 - loss * win) for each of 10 steps.
  const Odds odds = solve_odds(settings(1, 1000, 10, 200));
  // Solves c = win + loss * win * c: climb now, or come back and try again. With win * loss =
  // 132/1369 that is 1221/1237, about 0.987, and P(goal) is about 0.878.
  const double climb = win / (1 - loss * win);
  EXPECT_NEAR(odds.p_goal, std::pow(climb, 10), tight);
  EXPECT_NEAR(odds.p_stop_loss, 1 - std::pow(climb, 10), tight);
  std::map<double, double> expected{{1010, std::pow(climb, 10)}};
  double spins = 0;
  for (int step = 0; step < 10; ++step) {
    // Each balance is reached with probability climb^step and then visited 1 / (1 - loss * win)
    // times on average, about 1.107, counting the returns.
    const double visits = std::pow(climb, step) / (1 - loss * win);
    // Two losses cost 11 + 121 = 132, so a run stopped from 1000 ends at 868 and one stopped from
    // 1009 at 877.
    expected[868 + step] = visits * loss * loss;
    spins += visits * (1 + loss);
  }
  expect_final_balances_near(odds, expected, tight);
  EXPECT_NEAR(odds.expected_spins, spins, 1e-12);
}

TEST(SolveOdds, StopsAtTheTableLimitWhenTheStreetStakePassesIt) {
  // Level 3 would fit the stop-loss, but its 121 per street passes the table maximum of 11.
  const Odds odds = solve_odds(settings(1, 200, 2, 1500, 11));
  // The climb includes wins at level 2, whose 11 per street equals the table maximum: a stake at
  // the limit is still played.
  const double climb = win / (1 - loss * win);
  EXPECT_NEAR(odds.p_goal, climb * climb, tight);
  EXPECT_EQ(odds.p_stop_loss, 0);
  EXPECT_NEAR(odds.p_table_limit, 1 - climb * climb, tight);
  expect_final_balances_near(
      odds,
      {{68, loss * loss / (1 - loss * win)}, {69, climb * loss * loss / (1 - loss * win)},
       {202, climb * climb}},
      tight);
}

TEST(SolveOdds, ComparesTheFloorAsTheDoublesDo) {
  // After one loss 117.21, and 128.21 - 132 + 121 is 117.21000000000001: level 2 does not
  // fit, although in cents it would and P(goal) would be win / (1 - loss * win).
  const Odds odds = solve_odds(settings(1, 128.21, 1, 132));
  EXPECT_NEAR(odds.p_goal, win, tight);
  expect_final_balances_near(odds, {{117.21, loss}, {129.21, win}}, tight);
  // 1000.1 - 200.2 is 799.9000000000001: the first stake, 200.2, does not fit.
  const Odds refused = solve_odds(settings(18.2, 1000.1, 5, 200.2));
  EXPECT_EQ(refused.p_stop_loss, 1);
  EXPECT_EQ(refused.expected_spins, 0);
}

// Settings whose run is over at the start: one of the three probabilities is 1, the others 0.
struct SettledCase {
  std::string name;
  OddsSettings settings;
  double p_goal, p_stop_loss, p_table_limit;
  // The initial balance rounded to cents: 30.004 becomes 30.
  double final_balance;
};

void PrintTo(const SettledCase& test_case, std::ostream* out) { *out << test_case.name; }

class SettledAtStart : public testing::TestWithParam<SettledCase> {};

TEST_P(SettledAtStart, EndsBeforeTheFirstSpin) {
  const SettledCase& settled = GetParam();
  const Odds odds = solve_odds(settled.settings);
  EXPECT_EQ(odds.p_goal, settled.p_goal);
  EXPECT_EQ(odds.p_stop_loss, settled.p_stop_loss);
  EXPECT_EQ(odds.p_table_limit, settled.p_table_limit);
  EXPECT_EQ(odds.expected_spins, 0);
  EXPECT_EQ(odds.expected_final_balance, settled.final_balance);
  expect_final_balances_near(odds, {{settled.final_balance, 1}}, 0);
}

// The cases fix the order of the endings: goal, stop-loss, table limit. goal_before_the_table has
// a goal of 0 and a street stake of 1 over the maximum of 0.5, and counts as goal;
// stop_loss_before_the_table has 22 to stake against 21.99 and a street stake of 2 over 1, and
// counts as stop-loss.
INSTANTIATE_TEST_SUITE_P(
    SolveOdds, SettledAtStart,
    testing::Values(
        SettledCase{"goal_zero", settings(1, 100, 0, 50), 1, 0, 0, 100},
        SettledCase{"goal_rounding_to_zero", settings(1, 100, 0.004, 50), 1, 0, 0, 100},
        SettledCase{"goal_before_the_table", settings(1, 100, 0, 50, 0.5), 1, 0, 0, 100},
        SettledCase{"first_stake_too_large", settings(2, 30.004, 5, 21.99), 0, 1, 0, 30},
        SettledCase{"stop_loss_before_the_table", settings(2, 30, 5, 21.99, 1), 0, 1, 0, 30},
        SettledCase{"street_stake_above_the_table", settings(2, 30, 5, 40, 1.99), 0, 0, 1, 30}),
    [](const testing::TestParamInfo<SettledCase>& info) { return info.param.name; });

// The expected visits of every level-1 balance the run can reach, by Gaussian elimination
// over the whole chain: an oracle that knows no lattice, no climbing probabilities and no
// windows.
Odds dense_odds(const OddsSettings& odds_settings) {
  const RunRules rules(odds_settings);
  std::map<double, std::size_t> state_of{{rules.start_balance(), 0}};
  std::vector<double> balances{rules.start_balance()};
  // balances grows while it is walked, so the loop reads its size and element anew each time. It
  // ends once no state has a new landing.
  for (std::size_t state = 0; state < balances.size(); ++state) {
    const Cycle cycle = play_cycle(rules, balances[state]);
    for (int counter = 1; counter <= cycle.levels; ++counter) {
      const double landing = cycle.win_balances[static_cast<std::size_t>(counter - 1)];
      // Balances that end the run get no state. The number is the size before the push_back, which
      // keeps state_of and balances in step; emplace() inserts nothing for a known balance.
      if (!rules.ending(landing, 1) && state_of.emplace(landing, balances.size()).second) {
        balances.push_back(landing);
      }
    }
  }
  // The matrix takes the square of the states in memory, and the elimination up to their cube in
  // time, so this oracle suits small ranges only.
  const std::size_t count = balances.size();
  // (I - Q^T) v = e_start, column diagonally dominant, so no pivoting.
  std::vector<std::vector<double>> matrix(count, std::vector<double>(count, 0.0));
  std::vector<double> visits(count, 0.0);
  visits[0] = 1;
  for (std::size_t state = 0; state < count; ++state) {
    matrix[state][state] += 1;
    const Cycle cycle = play_cycle(rules, balances[state]);
    for (int counter = 1; counter <= cycle.levels; ++counter) {
      const double landing = cycle.win_balances[static_cast<std::size_t>(counter - 1)];
      if (!rules.ending(landing, 1)) {
        // Rows are landings and columns the states left, the transpose of the transition matrix.
        // Subtracting keeps the diagonal's 1 where a win returns to its own state: with a win at
        // level 2 that comes back, the diagonal becomes 1 - loss * win, about 0.904.
        matrix[state_of.at(landing)][state] -= std::pow(loss, counter - 1) * win;
      }
    }
  }
  for (std::size_t pivot = 0; pivot < count; ++pivot) {
    for (std::size_t row = pivot + 1; row < count; ++row) {
      // A zero leaves the row as it is; with a few landings for each state the skip spares much of
      // the cubic work.
      if (matrix[row][pivot] == 0) {
        continue;
      }
      const double factor = matrix[row][pivot] / matrix[pivot][pivot];
      for (std::size_t column = pivot; column < count; ++column) {
        matrix[row][column] -= factor * matrix[pivot][column];
      }
      visits[row] -= factor * visits[pivot];
    }
  }
  // Back substitution from the last state. row-- > 0 tests before it decrements, so the unsigned
  // index also takes 0 and then stops.
  for (std::size_t row = count; row-- > 0;) {
    for (std::size_t column = row + 1; column < count; ++column) {
      visits[row] -= matrix[row][column] * visits[column];
    }
    visits[row] /= matrix[row][row];
  }
  Odds odds;
  std::map<double, double> finals;
  // The conditional names the member that the sum goes to. Several states can end at the same
  // balance, so finals adds up, and as a map it lists the balances in rising order.
  const auto absorb = [&](Ending ending, double balance, double probability) {
    (ending == Ending::goal        ? odds.p_goal
     : ending == Ending::stop_loss ? odds.p_stop_loss
                                   : odds.p_table_limit) += probability;
    finals[balance] += probability;
  };
  for (std::size_t state = 0; state < count; ++state) {
    const Cycle cycle = play_cycle(rules, balances[state]);
    for (int counter = 1; counter <= cycle.levels; ++counter) {
      // The spin at level counter is placed by the share of visits that lost all the spins before
      // it: with two levels, 1 + loss spins a visit.
      odds.expected_spins += visits[state] * std::pow(loss, counter - 1);
      const double landing = cycle.win_balances[static_cast<std::size_t>(counter - 1)];
      if (const auto ending = rules.ending(landing, 1)) {
        absorb(*ending, landing, visits[state] * std::pow(loss, counter - 1) * win);
      }
    }
    // What is left has lost every level the cycle allows. Together with the wins above it makes up
    // the whole visit: win + loss * win + loss^2 = 1 for two levels.
    absorb(cycle.ending, cycle.end_balance, visits[state] * std::pow(loss, cycle.levels));
  }
  for (const auto& [balance, probability] : finals) {
    odds.final_balances.push_back({balance, probability});
    odds.expected_final_balance += balance * probability;
  }
  return odds;
}

struct WalkCase {
  std::string name;
  OddsSettings settings;
};

void PrintTo(const WalkCase& test_case, std::ostream* out) { *out << test_case.name; }

class AgreesWithGaussianElimination : public testing::TestWithParam<WalkCase> {};

TEST_P(AgreesWithGaussianElimination, OnEveryOutcome) {
  const Odds odds = solve_odds(GetParam().settings);
  const Odds dense = dense_odds(GetParam().settings);
  EXPECT_NEAR(odds.p_goal, dense.p_goal, 1e-12);
  EXPECT_NEAR(odds.p_stop_loss, dense.p_stop_loss, 1e-12);
  EXPECT_NEAR(odds.p_table_limit, dense.p_table_limit, 1e-12);
  EXPECT_NEAR(odds.p_goal + odds.p_stop_loss + odds.p_table_limit, 1, 1e-12);
  EXPECT_NEAR(odds.expected_spins, dense.expected_spins, 1e-9 * dense.expected_spins);
  EXPECT_NEAR(odds.expected_final_balance, dense.expected_final_balance, 1e-9);
  std::map<double, double> expected;
  for (const FinalBalance& entry : dense.final_balances) {
    // An entry of probability 0 would still count in the size comparison.
    if (entry.probability > 0) {
      expected[entry.balance] = entry.probability;
    }
  }
  expect_final_balances_near(odds, expected, 1e-12);
}

// level_three_from_the_start allows exactly 11 + 121 + 1331 = 1463, so level 3 just fits at the
// start. In level_three_near_the_goal the three stakes add up to 731.5 against a stop-loss of 700,
// so level 3 fits only from 1031.5 up. In goal_not_a_whole_step 13 win steps of 0.25 fall short of
// 3.33 and the 14th passes it.
INSTANTIATE_TEST_SUITE_P(
    SolveOdds, AgreesWithGaussianElimination,
    testing::Values(
        // A win at level 3 drops 11 base units, from the start on.
        WalkCase{"level_three_from_the_start", settings(1, 150, 2, 1463)},
        // Level 3 fits only in the upper part of the range.
        WalkCase{"level_three_near_the_goal", settings(0.5, 1000, 60, 700)},
        WalkCase{"table_limit_cuts_level_four", settings(0.1, 1000, 30, 150, 1.21)},
        WalkCase{"tenths_and_double_floor", settings(0.1, 1000.1, 8, 200.2)},
        WalkCase{"goal_not_a_whole_step", settings(0.25, 100.1, 3.33, 400.07)}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// The runs followed spin by spin over the balances the simulator's doubles reach, for the
// run length's quantiles: an oracle that knows no lattice, bands, passages or transforms.
std::array<std::int64_t, 3> quantiles_over_balances(const OddsSettings& odds_settings) {
  const RunRules rules(odds_settings);
  std::map<double, std::size_t> state_of{{rules.start_balance(), 0}};
  std::vector<double> balances{rules.start_balance()};
  // Kept for every state, since the walk below needs them again at each spin.
  std::vector<Cycle> cycles;
  for (std::size_t state = 0; state < balances.size(); ++state) {
    cycles.push_back(play_cycle(rules, balances[state]));
    for (int counter = 1; counter <= cycles.back().levels; ++counter) {
      const double landing = cycles.back().win_balances[static_cast<std::size_t>(counter - 1)];
      if (!rules.ending(landing, 1) && state_of.emplace(landing, balances.size()).second) {
        balances.push_back(landing);
      }
    }
  }
  // [state][counter - 1]: the state a win there lands on, or none where it ends the run.
  std::vector<std::vector<std::optional<std::size_t>>> landings(balances.size());
  for (std::size_t state = 0; state < balances.size(); ++state) {
    for (int counter = 1; counter <= cycles[state].levels; ++counter) {
      const double landing = cycles[state].win_balances[static_cast<std::size_t>(counter - 1)];
      landings[state].push_back(rules.ending(landing, 1) ? std::nullopt
                                                         : std::optional(state_of.at(landing)));
    }
  }
  // The slots form a ring over the coming spins. A cycle writes up to its number of levels ahead,
  // and the two spare slots keep it from reaching round to the current one.
  constexpr std::size_t ahead = top_level + 2;
  std::vector<std::vector<double>> starts(ahead, std::vector<double>(balances.size(), 0.0));
  std::vector<double> ended(ahead, 0.0);
  starts[0][0] = 1;
  std::array<std::int64_t, 3> quantiles{};
  std::size_t found = 0;
  double ended_share = 0;
  for (std::int64_t spins = 0; found < quantiles.size(); ++spins) {
    const std::size_t now = static_cast<std::size_t>(spins) % ahead;
    // Emptied as it is read, because the slot serves again a whole ring later.
    ended_share += std::exchange(ended[now], 0.0);
    while (found < quantiles.size() && ended_share >= spins_quantile_shares[found]) {
      quantiles[found++] = spins;
    }
    for (std::size_t state = 0; state < balances.size(); ++state) {
      const double mass = std::exchange(starts[now][state], 0.0);
      if (mass == 0) {
        continue;
      }
      const Cycle& cycle = cycles[state];
      double streak = mass;  // the runs that lost the spins so far
      for (int counter = 1; counter <= cycle.levels; ++counter) {
        const std::size_t then = (now + static_cast<std::size_t>(counter)) % ahead;
        if (const auto landing = landings[state][static_cast<std::size_t>(counter - 1)]) {
          starts[then][*landing] += streak * win;
        } else {
          ended[then] += streak * win;
        }
        streak *= loss;
      }
      // The runs that lost every level end with the last of these spins. With no level this would
      // add to the slot already read for this spin and count a whole ring later, so the start must
      // be a balance that plays.
      ended[(now + static_cast<std::size_t>(cycle.levels)) % ahead] += streak;
    }
  }
  return quantiles;
}

struct RunLengthCase {
  std::string name;
  OddsSettings settings;
  bool transformed = true;  // whether to try the transform too, where it does not cost more
};

void PrintTo(const RunLengthCase& test_case, std::ostream* out) { *out << test_case.name; }

class RunLengthAgreesSpinBySpin : public testing::TestWithParam<RunLengthCase> {};

TEST_P(RunLengthAgreesSpinBySpin, OnTheQuantiles) {
  const OddsSettings& odds_settings = GetParam().settings;
  const std::array<std::int64_t, 3> expected = quantiles_over_balances(odds_settings);
  const Odds odds = solve_odds(odds_settings, {std::numeric_limits<std::int64_t>::max()});
  ASSERT_TRUE(odds.spins_quantiles);
  EXPECT_EQ(*odds.spins_quantiles, expected);
  // Each way, whichever the estimates choose.
  const std::optional<WalkShape> walk = run_length_walk(odds_settings);
  ASSERT_TRUE(walk);
  EXPECT_EQ(followed_quantiles(*walk, win, loss), expected);
  // The transform is for walks whose wins climb at most one state, which stakes_thirteenfold
  // breaks; there only the walk followed spin by spin is compared.
  if (GetParam().transformed && climbs_one_state_at_a_time(*walk)) {
    EXPECT_EQ(transformed_quantiles(*walk, win, loss, odds.expected_spins), expected);
  }
}

// Works on its own copy. At base unit 1 a win at level 2 nets the multiplier less the 11 lost
// before: -9 when doubling, 0 at elevenfold, 1 at twelvefold, 2 at thirteenfold, which sets how
// far the walk jumps.
OddsSettings grown(OddsSettings odds_settings, int multiplier) {
  odds_settings.multiplier = multiplier;
  return odds_settings;
}

INSTANTIATE_TEST_SUITE_P(
    SolveOdds, RunLengthAgreesSpinBySpin,
    testing::Values(
        RunLengthCase{"level_three_from_the_start", settings(1, 150, 2, 1463)},
        // The start 37 above where level 3 begins to fit: its passages have not settled.
        RunLengthCase{"start_where_level_three_begins", settings(1, 1000, 100, 1500)},
        // From one level at the start to three near the goal.
        RunLengthCase{"goal_two_bands_up", settings(1, 200, 1500, 100)},
        RunLengthCase{"level_four_settled", settings(0.1, 500, 20, 200)},
        RunLengthCase{"table_limit_cuts_level_four", settings(0.1, 1000, 30, 150, 1.21)},
        RunLengthCase{"tenths_and_double_floor", settings(0.1, 1000.1, 8, 200.2)},
        RunLengthCase{"stakes_doubling", grown(settings(1, 300, 40, 250), 2)},
        // Stakes doubling with eight levels: a run drifts down, and one that fails to climb
        // falls away to end far below, which an endless band of these states cannot tell.
        RunLengthCase{"stakes_doubling_drifting_down", grown(settings(1, 3000, 400, 2800), 2),
                      false},
        RunLengthCase{"stakes_fivefold", grown(settings(1, 1000, 60, 700), 5)},
        RunLengthCase{"stakes_twelvefold", grown(settings(1, 600, 200, 500), 12)},
        RunLengthCase{"stakes_thirteenfold", grown(settings(1, 600, 200, 500), 13)}),
    [](const testing::TestParamInfo<RunLengthCase>& info) { return info.param.name; });

// Each goal's summary bit for bit as its own solve gives it, with goals that end before
// the first spin, that break their rule and that cross into higher levels, in any order.
TEST(SolveGoals, EachGoalAsItsOwnSolve) {
  // 20 stands first and last: a repeated goal gets a summary at each of its places. -1 is refused,
  // and 0 is reached before a spin.
  const std::vector<double> goals{20, 0, 5, 150.5, -1, 0.3, 60, 2000, 20};
  for (const OddsSettings& column :
       {settings(0.1, 500, 0, 200), settings(1, 200, 0, 100), settings(0.1, 1000, 0, 30, 1.21),
        settings(1, 1000, 0, 15), grown(settings(1, 300, 0, 250), 2),
        grown(settings(1, 600, 0, 500), 13)}) {
    const std::vector<std::optional<OddsSummary>> summaries = solve_goals(column, goals);
    ASSERT_EQ(summaries.size(), goals.size());
    for (std::size_t index = 0; index < goals.size(); ++index) {
      OddsSettings one = column;
      one.goal = goals[index];
      std::optional<Odds> odds;
      try {
        odds = solve_odds(one);
      } catch (const UnsolvableSettings&) {
      }
      ASSERT_EQ(summaries[index].has_value(), odds.has_value()) << "goal " << goals[index];
      if (odds) {
        // Plain equality of doubles: a change to the order of the arithmetic on one of the two
        // ways must give the same bits on the other.
        EXPECT_EQ(summaries[index]->p_goal, odds->p_goal) << "goal " << goals[index];
        EXPECT_EQ(summaries[index]->p_stop_loss, odds->p_stop_loss);
        EXPECT_EQ(summaries[index]->p_table_limit, odds->p_table_limit);
        EXPECT_EQ(summaries[index]->expected_spins, odds->expected_spins);
        EXPECT_EQ(summaries[index]->expected_final_balance, odds->expected_final_balance);
      }
    }
  }
}

// The ranges span 20000, 50000 and 22000 win steps. A dense matrix for 20000 states alone would
// take 3.2 GB, so these are held only to sums that must be 1.
TEST(SolveOdds, AbsorbingProbabilitiesSumToOneOnLargeRanges) {
  for (const OddsSettings& large :
       {settings(1, 20000, 5000, 15000), settings(0.01, 500, 100, 400, 50),
        settings(5, 100000, 20000, 90000, 1000)}) {
    const Odds odds = solve_odds(large);
    EXPECT_NEAR(odds.p_goal + odds.p_stop_loss + odds.p_table_limit, 1, 1e-11);
    double total = 0;
    for (const FinalBalance& entry : odds.final_balances) {
      total += entry.probability;
    }
    EXPECT_NEAR(total, 1, 1e-11);
  }
}

struct RefusedCase {
  std::string name;
  OddsSettings settings;
  std::string message;
};

void PrintTo(const RefusedCase& test_case, std::ostream* out) { *out << test_case.name; }

class Refuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refuses, WithAMessageThatSaysWhy) {
  try {
    solve_odds(GetParam().settings);
    FAIL() << "no error";
  } catch (const UnsolvableSettings& error) {
    // Only the start of the message is compared, so a case may leave out its tail.
    EXPECT_EQ(std::string(error.what()).substr(0, GetParam().message.size()),
              GetParam().message);
  }
}

// NaN compares false with every number, so a range check like goal < 0 would let it through; its
// case expects the message about finite numbers.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// In too_many_states goal and stop-loss make 200100 / 0.01 = 20010000 steps; the message counts 11
// fewer, as many as the first stake of 0.11 takes.
INSTANTIATE_TEST_SUITE_P(
    SolveOdds, Refuses,
    testing::Values(
        RefusedCase{"zero_base_unit", settings(0, 100, 10, 50),
                    "base_unit must be more than 0, got 0"},
        RefusedCase{"negative_base_unit", settings(-1, 100, 10, 50),
                    "base_unit must be more than 0, got -1"},
        RefusedCase{"nan_goal", settings(1, 100, nan, 50), "goal must be a finite number, got nan"},
        RefusedCase{"huge_balance", settings(1, 2e12, 10, 50),
                    "initial_balance must be at most 1000000000000, got 2e+12"},
        RefusedCase{"negative_stop_loss", settings(1, 100, 10, -50),
                    "max_loss must be 0 or more, got -50"},
        RefusedCase{"infinite_table", settings(1, 100, 10, 50, infinity),
                    "table_max must be a finite number"},
        RefusedCase{"win_does_not_raise", settings(0.004, 100, 10, 50),
                    "base unit 0.004: after rounding, a win at level 1 does not raise"},
        // 1.38 and 15.12 in stakes: a win at level 2 nets -0.01, not a multiple of 0.13.
        RefusedCase{"uneven_cycle", settings(0.125, 1000, 10, 200),
                    "base unit 0.125: after rounding, a win at level 2 from the level-1 "
                    "balance 1009.88 ends at 1009.87, not a whole number of level-1 win steps "
                    "(0.13)"},
        RefusedCase{"too_many_states", settings(0.01, 1000, 100, 200000),
                    "the goal and the stop-loss span 20009989 steps of 0.01"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace varnel::odds
