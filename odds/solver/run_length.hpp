// How many spins a run lasts: the spin counts by which 50 %, 90 % and 99 % of the runs have
// ended.
//
// A walk that climbs one state at a time (every win lands one state up or at or below its
// cycle's state, as the strategy's own stakes do) reaches state n + 1 only through n, so
// its run length is a sum over passages n -> n + 1 that the states below decide. Its
// generating function E[z^T] then follows from one pass up the states, and from a few
// closed forms where a band of states has settled into the passage of an endless band; its
// values on a circle give the distribution of T by one inverse transform. The work grows
// with the run length, not with the states times the run length.
//
// Other walks (stakes growing by 13 or more, whose wins climb several states) are followed
// spin by spin over their states.
#pragma once

#include "odds/solver/cancel_check.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varnel::odds {

// Live states first .. last whose cycles place the same number of spins.
struct LevelBand {
  std::int64_t first = 0;
  std::int64_t last = 0;
  int levels = 1;
  // From this state up to `last`, a passage to the state above takes as long, to within a
  // rounding, as in an endless band of these cycles: the states below no longer tell. At
  // most last + 1 (never).
  std::int64_t settled_from = 0;
};

// The walk over the live states 0 .. states - 1. A cycle from a state of a band wins after L
// losses (L < its levels) with probability loss^L * win and lands win_moves[L] states from
// where it began; a landing outside the live states ends the run there. Losing all its
// levels spins ends it.
struct WalkShape {
  std::int64_t start = 0;
  std::int64_t states = 0;
  std::vector<std::int64_t> win_moves;  // [L] for L = 0 .. the longest streak - 1
  std::vector<LevelBand> bands;         // ascending, covering every state
};

// The shares of the runs that the quantiles stand for, in the order they are returned.
inline constexpr std::array<double, 3> spins_quantile_shares{0.5, 0.9, 0.99};

// Whether every win lands one state up or at or below its cycle's state.
bool climbs_one_state_at_a_time(const WalkShape& walk);

// The work that the quantiles of `walk` are expected to take, in steps of a few nanoseconds
// (a state followed over one spin, or about as much of the generating function), from the
// expected spins of a run: known before any is computed, so that a caller can decide first.
std::int64_t estimated_run_length_work(const WalkShape& walk, double expected_spins);

// The smallest spin counts s such that at least that share of the runs has ended after s
// spins, in the cheaper of the two ways below by their estimates. Calls `cancel_check`
// every few milliseconds of work.
std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance, double expected_spins,
                                            const CancelCheck& cancel_check = {});

// The same from the generating function, for a walk that climbs one state at a time.
std::array<std::int64_t, 3> transformed_quantiles(const WalkShape& walk, double win_chance,
                                                  double loss_chance, double expected_spins,
                                                  const CancelCheck& cancel_check = {});

// The same by following the runs spin by spin over the states.
std::array<std::int64_t, 3> followed_quantiles(const WalkShape& walk, double win_chance,
                                               double loss_chance,
                                               const CancelCheck& cancel_check = {});

}  // namespace varnel::odds
