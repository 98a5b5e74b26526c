// The base-unit search's choice with every estimate replaced by the exact P(goal).
#pragma once

#include "odds/solver/cancel_check.hpp"
#include "odds/solver/settings.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace varnel::odds {

struct UnsolvedCandidate {
  std::size_t index;  // into the candidates
  std::string reason;
};

struct BaseUnitChoice {
  std::size_t index;  // into the candidates
  double p_goal;      // 0 for a candidate that is not eligible
  std::vector<UnsolvedCandidate> unsolved;  // in the candidates' order
};

// A candidate is eligible when it is at most the goal, the balance and the stop-loss, as
// given (before any rounding).
bool is_eligible(double base_unit, const OddsSettings& settings);

// The highest P(goal) among the candidates, an ineligible one counting as 0 without being
// solved, the earliest on a tie; the first ranked candidate when none scores above 0. An
// eligible candidate that the solver cannot do is left out of the ranking and listed with
// its reason, as the tool lists it. `candidates` must not be empty; `settings.base_unit` is
// ignored. Throws UnsolvableSettings, with the first candidate's reason, when no candidate
// can be ranked. Passes `cancel_check` on to each solve.
BaseUnitChoice choose_base_unit(const std::vector<double>& candidates, OddsSettings settings,
                                const CancelCheck& cancel_check = {});

}  // namespace varnel::odds
