// Exact odds of a run: what infinitely many simulated runs with these settings would give.
// Tested against exact_odds() of tests/shared/oracles/odds_chain.py (the enumeration of
// every spin sequence with exact rational probabilities) and its play_run().
//
// The run is an absorbing Markov chain over (balance, level). A cycle from a level-1
// balance (losses, then a win or a stop) is played out with the simulator's own doubles, so
// the chain reduces to a walk over level-1 balances. Only a win at level 1 moves that walk
// up, by one step; every other cycle ends at or below where it began. For such a walk the
// probability g_n of climbing from state n to n + 1 depends on lower states only, and the
// expected visits follow from g top-down, each in time and memory linear in the number of
// states, with positive terms only.
#pragma once

#include "odds/solver/cancel_check.hpp"
#include "odds/solver/run_length.hpp"
#include "odds/solver/settings.hpp"
#include "odds/solver/unsolvable.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::odds {

struct FinalBalance {
  double balance;
  double probability;
};

struct Odds {
  double p_goal = 0;
  double p_stop_loss = 0;
  double p_table_limit = 0;
  double expected_spins = 0;
  double expected_final_balance = 0;
  std::vector<FinalBalance> final_balances;  // ascending balance, each balance once
  // The spins by which 50 %, 90 % and 99 % of the runs have ended, when asked for.
  std::optional<std::array<std::int64_t, 3>> spins_quantiles;
};

// How far a solve goes for the run-length quantiles. Their work is estimated first
// (estimated_run_length_work in run_length.hpp): within `steps` plus `steps_per_state` for
// each live state they are computed; beyond it they are left out, or, with
// `refuse_beyond`, the solve is refused before any of that work is done.
struct RunLengthBudget {
  std::int64_t steps = 0;
  std::int64_t steps_per_state = 0;
  bool refuse_beyond = false;
};
inline constexpr RunLengthBudget no_run_length{};
// About 20 ms, or a few times the solve's own time: for walks that climb one state at a
// time, whose run length costs about as much as the solve, always; the others are followed
// spin by spin, at some 3.5 ns a state-spin, and the estimate about twice the work or more.
inline constexpr RunLengthBudget quick_run_length{8'000'000, 400};

// Largest magnitude of an amount the solver accepts: far inside the range where every
// round(x, 2) result is the double nearest to a whole number of cents.
inline constexpr double max_amount = 1e12;
// Largest number of level-1 balances between the stop-loss and the goal it models.
inline constexpr long long max_states = 10'000'000;

// Throws UnsolvableSettings for a base unit that is not positive, an amount that is not
// finite or larger than max_amount, and for settings whose rounded stakes do not move the
// balance in whole steps of a level-1 win (which whole-cent base units always do), and when
// the run-length budget refuses. Calls `cancel_check` every few milliseconds of work; what it
// throws ends the solve.
Odds solve_odds(const OddsSettings& settings, RunLengthBudget run_length = no_run_length,
                const CancelCheck& cancel_check = {});

// What solve_odds() gives besides its lists.
struct OddsSummary {
  double p_goal = 0;
  double p_stop_loss = 0;
  double p_table_limit = 0;
  double expected_spins = 0;
  double expected_final_balance = 0;
};

// The summaries of solve_odds() for each of `goals` in place of the goal of `settings`, bit
// for bit, nothing where it throws UnsolvableSettings: the climb of the walk up to the
// highest goal serves every goal below it, whose visit down from its top is all its own.
std::vector<std::optional<OddsSummary>> solve_goals(const OddsSettings& settings,
                                                    const std::vector<double>& goals,
                                                    const CancelCheck& cancel_check = {});

// The walk whose run length solve_odds() computes (the tests try its ways on it); nothing
// where every run ends before its first spin. Throws as solve_odds() does.
std::optional<WalkShape> run_length_walk(const OddsSettings& settings);

}  // namespace varnel::odds
