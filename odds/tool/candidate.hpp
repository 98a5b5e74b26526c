// The odds of each candidate base unit, and the one the base-unit search would pick.
#pragma once

#include "odds/solver/season.hpp"
#include "odds/solver/solver.hpp"
#include "odds/tool/options.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnel::odds {

struct Candidate {
  double base_unit;
  bool eligible;  // at most the goal, the balance and the stop-loss, as the search requires
  std::optional<Odds> odds;      // none when the solver cannot compute them exactly
  std::optional<Season> season;  // with the odds when the options ask for sessions
  std::string unsolvable_reason;  // the solver's reason when there are no odds
};

// One entry per base unit of the command line, solved (with its season when asked for) or
// with the reason it cannot be; a progress line on a terminal while that takes long.
std::vector<Candidate> evaluate_candidates(const ToolOptions& options);

bool any_solved(const std::vector<Candidate>& candidates);

// Highest P(goal) among the solved candidates, an ineligible one counting as 0, the earliest
// on a tie: the search's choice with every estimate replaced by the exact probability.
// Needs at least one solved candidate.
std::size_t best_candidate(const std::vector<Candidate>& candidates);

}  // namespace varnel::odds
