#include "odds/solver/odds_map.hpp"

#include "odds/solver/unsolvable.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varnel::odds {
namespace {

// Each cell as solve_odds() gives it for its setting, bit for bit, on any number of
// threads; the refused ones (a stop-loss below 0, a goal beyond the states the solver
// models) empty.
TEST(SolveMap, EachCellIsItsSettingsOdds) {
  const OddsSettings settings{0.1, 500, 0, 0, std::nullopt};
  const std::vector<double> goals{5, 20, 0, 60, 150, 1e6};
  const std::vector<double> max_losses{10, 200, -5, 1.05, 400, 75.5};
  for (const unsigned threads : {1u, 3u, 0u}) {
    const auto cells = solve_map(settings, goals, max_losses, threads);
    ASSERT_EQ(cells.size(), goals.size());
    for (std::size_t row = 0; row < goals.size(); ++row) {
      ASSERT_EQ(cells[row].size(), max_losses.size());
      for (std::size_t column = 0; column < max_losses.size(); ++column) {
        OddsSettings one = settings;
        one.goal = goals[row];
        one.max_loss = max_losses[column];
        std::optional<Odds> odds;
        try {
          odds = solve_odds(one);
        } catch (const UnsolvableSettings&) {
        }
        const std::optional<OddsSummary>& cell = cells[row][column];
        ASSERT_EQ(cell.has_value(), odds.has_value()) << row << ", " << column;
        if (odds) {
          EXPECT_EQ(cell->p_goal, odds->p_goal);
          EXPECT_EQ(cell->p_stop_loss, odds->p_stop_loss);
          EXPECT_EQ(cell->p_table_limit, odds->p_table_limit);
          EXPECT_EQ(cell->expected_spins, odds->expected_spins);
          EXPECT_EQ(cell->expected_final_balance, odds->expected_final_balance);
        }
      }
    }
  }
}

TEST(SolveMap, WhatTheCancelCheckThrowsEndsItOnceTheThreadsHaveStopped) {
  const OddsSettings settings{0.01, 5000, 0, 0, std::nullopt};
  const std::vector<double> goals{100, 200, 400, 800};
  const std::vector<double> max_losses{1000, 2000, 3000, 4000, 4500};
  EXPECT_THROW(solve_map(settings, goals, max_losses, 2,
                         [] { throw std::runtime_error("cancelled"); }),
               std::runtime_error);
}

// Threads enough for the stop-losses, and no more than the states of the largest solve leave
// room for: 640 MB of them, some 16 bytes a state, on a machine of any number of cores.
TEST(SolveMap, SolvesAsManyStopLossesAtOnceAsTheirStatesLeaveRoomFor) {
  const OddsSettings settings{0.1, 1e6, 0, 0, std::nullopt};
  const std::vector<double> many(200, 100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    unsigned threads;
    std::vector<double> goals, max_losses;
    unsigned expected;
  };
  const std::vector<double> large(200, 499990);
  const Case cases[] = {
      {16, {10, 20}, many, 16},            // small solves: one for each thread
      {16, {10, 20}, {100, 200, 300}, 3},  // no more than the stop-losses
      {16, {499990}, large, 4},            // 10^7 states each: four at once
      {16, {10, 799900}, many, 5},         // 8 * 10^6: the largest solve counts
      {16, {1e12}, many, 4},               // refused beyond the solver's limit
      {3, {499990}, large, 3},             // never more than asked for
      {16, {1e300}, many, 4},
      {16, {nan}, many, 16},               // refused cells take no room
      {16, {-500}, many, 16},
      {16, {}, many, 16},
      {16, {10}, {}, 1},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(map_threads(one.threads, settings, one.goals, one.max_losses), one.expected)
        << one.goals.size() << " goals, " << one.max_losses.size() << " stop-losses";
  }
  EXPECT_GE(map_threads(0, settings, {10}, many), 1u);
}

TEST(SolveMap, NoCellsForNoGoalsOrStopLosses) {
  const OddsSettings settings{1, 1000, 0, 0, std::nullopt};
  EXPECT_TRUE(solve_map(settings, {}, {100, 200}).empty());
  const auto cells = solve_map(settings, {10, 20}, {});
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_TRUE(cells[0].empty() && cells[1].empty());
}

}  // namespace
}  // namespace varnel::odds
