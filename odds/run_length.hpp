// How many spins a run lasts: its distribution followed spin by spin over the level-1
// states of the walk, up to the spin by which 99 % of the runs have ended.
#pragma once

#include "odds/checkpoint.hpp"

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

// Most state-spins (a state with runs in it, followed over one spin) the quantiles may take.
inline constexpr std::int64_t max_run_length_work = 1'000'000'000;

// The smallest spin counts s such that at least that share of the runs has ended after s
// spins. Throws UnsolvableSettings when following the runs that far takes more than
// `max_work` state-spins. Calls `checkpoint` every few million state-spins.
std::array<std::int64_t, 3> spins_quantiles(const WalkShape& walk, double win_chance,
                                            double loss_chance,
                                            std::int64_t max_work = max_run_length_work,
                                            const Checkpoint& checkpoint = {});

}  // namespace varnel::odds
