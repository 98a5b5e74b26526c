// A season: sessions of the strategy one after another, each a run with the same base unit,
// goal and stop-loss, the first from the initial balance and each later one from the
// bankroll the one before left. A session starts only while the bankroll covers the
// stop-loss (bankroll >= max_loss, so that no run plays on credit); otherwise the season
// has ended early, ruined, with the bankroll it has.
//
// A run's profit has the same distribution from every bankroll: its stakes come off and its
// wins go onto whole numbers of cents exactly, and its tests compare cents (the floor test
// on doubles, floor + stake against the balance, which can round the other way only where
// the stake would leave the balance exactly on the stop-loss line; the season takes the
// first session's answer there). So the bankroll after each session is the one before plus
// an independent profit: a convolution, session by session, of which the sessions that may
// not start keep their bankroll.
#pragma once

#include "odds/solver/cancel_check.hpp"
#include "odds/solver/settings.hpp"
#include "odds/solver/solver.hpp"

#include <array>
#include <vector>

namespace varnel::odds {

inline constexpr int max_sessions = 10000;

// The shares of the seasons that each session's bankroll quantiles stand for.
inline constexpr std::array<double, 5> bankroll_quantile_shares{0.05, 0.25, 0.5, 0.75, 0.95};

struct Season {
  int sessions = 0;
  double p_every_session_won = 0;  // every session reaches its goal
  double p_ahead = 0;              // the final bankroll is above the initial balance
  double p_ruined = 0;             // the season ended early
  double expected_final_bankroll = 0;
  std::vector<FinalBalance> final_bankrolls;  // ascending bankroll, each bankroll once
  // [session - 1]: the smallest bankrolls b after that session such that at least that
  // share of the seasons have at most b then.
  std::vector<std::array<double, bankroll_quantile_shares.size()>> bankroll_quantiles;
};

// How the bankroll is convolved with a run's profit each session: by every pair of
// bankroll and profit, in positive terms only, or, where that costs more, by Fourier
// transforms (of the profit's smaller entries: its largest go by pairs), whose roundings
// stay some 1e-18 of the largest probability, far inside the error the season allows.
enum class Convolution { cheaper, pairs, transform };

// Throws UnsolvableSettings for settings solve_odds() refuses, for sessions outside 1 to
// max_sessions and for a stop-loss above the initial balance (broken_season_rule()). Calls
// `cancel_check` every few milliseconds of work; what it throws ends the solve.
Season solve_season(const OddsSettings& settings, int sessions,
                    const CancelCheck& cancel_check = {},
                    Convolution convolution = Convolution::cheaper);

}  // namespace varnel::odds
