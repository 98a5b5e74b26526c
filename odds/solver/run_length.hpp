// How many spins a run lasts: its distribution followed spin by spin over the level-1
// states of the walk, up to the spin by which 99 % of the runs have ended. The work grows
// with the states times the run length, far faster than the solve's.
#pragma once

#include "odds/solver/cancel_check.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varnel::odds {

// The walk over the live level-1 states 0 .. states - 1. A cycle from state n wins after L
// losses (L < levels[n]) with probability loss^L * win and then lands at n + win_moves[L];
// a landing outside the live states ends the run there. Losing all levels[n] spins ends it.
struct WalkShape {
  std::int64_t start = 0;
  std::vector<std::int64_t> win_moves;  // [L] for L = 0 .. the longest streak - 1
  std::vector<std::uint8_t> levels;     // per live state, at least 1
};

// The shares of the runs that the quantiles stand for, in the order they are returned.
inline constexpr std::array<double, 3> spins_quantile_shares{0.5, 0.9, 0.99};

// The state-spins (a state with runs in it, followed over one spin) that following the runs
// of `states` level-1 states to their 99 % run length is expected to take, from the
// expected spins of a run: known before any is followed, so that a caller can decide first.
std::int64_t estimated_run_length_work(std::int64_t states, double expected_spins);

// The smallest spin counts s such that at least that share of the runs has ended after s
// spins. Calls `cancel_check` every few million state-spins.
std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance,
                                            const CancelCheck& cancel_check = {});

}  // namespace varnel::odds
