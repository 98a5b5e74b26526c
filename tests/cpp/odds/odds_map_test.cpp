#include "odds/solver/odds_map.hpp"

#include "odds/solver/unsolvable.hpp"

#include <gtest/gtest.h>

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

TEST(SolveMap, NoCellsForNoGoalsOrStopLosses) {
  const OddsSettings settings{1, 1000, 0, 0, std::nullopt};
  EXPECT_TRUE(solve_map(settings, {}, {100, 200}).empty());
  const auto cells = solve_map(settings, {10, 20}, {});
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_TRUE(cells[0].empty() && cells[1].empty());
}

}  // namespace
}  // namespace varnel::odds
