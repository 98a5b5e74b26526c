// The odds of each candidate base unit, and the one the base-unit search would pick.
#pragma once

#include <cstddef>
#include <vector>

#include "odds/solver.hpp"
#include "odds/tool/options.hpp"

namespace varnel::odds {

struct Candidate {
  double base_unit;
  bool eligible;  // at most the goal, the balance and the stop-loss, as the search requires
  Odds odds;
};

// Throws UnsolvableSettings, naming the base unit, when one cannot be solved exactly.
std::vector<Candidate> evaluate_candidates(const ToolOptions& options);

// Highest P(goal), an ineligible candidate counting as 0, the earliest on a tie: the
// search's choice with every estimate replaced by the exact probability.
std::size_t best_candidate(const std::vector<Candidate>& candidates);

}  // namespace varnel::odds
