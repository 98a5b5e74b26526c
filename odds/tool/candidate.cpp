/*
 * Solves the base units one after another, with the shared settings copied and only the base unit
 * replaced, and ranks the results. A base unit the solver refuses keeps its place in the list with
 * the reason, so one refusal does not end the search.
 */
#include "odds/tool/candidate.hpp"

#include "odds/solver/base_unit_choice.hpp"
#include "odds/tool/progress.hpp"

#include <algorithm>
#include <utility>

namespace varnel::odds {

std::vector<Candidate> evaluate_candidates(const ToolOptions& options) {
  std::vector<Candidate> candidates;
  Progress progress(options.base_units.size());
  for (const double base_unit : options.base_units) {
    OddsSettings settings = options.shared;
    settings.base_unit = base_unit;
    Candidate candidate{base_unit, is_eligible(base_unit, settings), std::nullopt, std::nullopt,
                        {}};
    const CancelCheck cancel_check = progress.solving(candidates.size(), base_unit);
    try {
      candidate.odds = solve_odds(settings, no_run_length, cancel_check);
      if (options.sessions) {
        candidate.season = solve_season(settings, *options.sessions, cancel_check);
      }
    } catch (const UnsolvableSettings& error) {
      // The season is solved after the odds are stored and may be what threw; the reset keeps odds
      // and reason from standing together.
      candidate.odds.reset();
      candidate.unsolvable_reason = error.what();
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

bool any_solved(const std::vector<Candidate>& candidates) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [](const Candidate& candidate) { return candidate.odds.has_value(); });
}

std::size_t best_candidate(const std::vector<Candidate>& candidates) {
  const auto score = [&](std::size_t index) {
    return candidates[index].eligible ? candidates[index].odds->p_goal : 0.0;
  };
  std::size_t best = candidates.size();
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    // The odds are tested first because score() dereferences them. The size stands for "none yet",
    // so a first solved candidate scoring 0 is still taken, and the strict comparison keeps the
    // earliest on a tie.
    if (candidates[index].odds && (best == candidates.size() || score(index) > score(best))) {
      best = index;
    }
  }
  return best;
}

}  // namespace varnel::odds
