/*
 * Solves each eligible candidate in turn and keeps the one with the highest goal probability;
 * refusals are collected along the way rather than ending the search.
 */
#include "odds/solver/base_unit_choice.hpp"

#include "odds/solver/solver.hpp"

namespace varnel::odds {

bool is_eligible(double base_unit, const OddsSettings& settings) {
  return base_unit <= settings.goal && base_unit <= settings.initial_balance &&
         base_unit <= settings.max_loss;
}

BaseUnitChoice choose_base_unit(const std::vector<double>& candidates, OddsSettings settings,
                                const CancelCheck& cancel_check) {
  // An index equal to the candidate count means that nothing has been ranked yet.
  BaseUnitChoice best{candidates.size(), 0.0, {}};
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    double p_goal = 0;
    if (is_eligible(candidates[index], settings)) {
      settings.base_unit = candidates[index];
      try {
        p_goal = solve_odds(settings, no_run_length, cancel_check).p_goal;
      } catch (const UnsolvableSettings& refusal) {
        best.unsolved.push_back({index, refusal.what()});
        continue;
      }
    }
    // The strict comparison keeps the earlier candidate on a tie: 0.4, 0.6, 0.6 picks index 1.
    if (best.index == candidates.size() || p_goal > best.p_goal) {
      best.index = index;
      best.p_goal = p_goal;
    }
  }
  // Nothing ranked means each candidate was refused, so front() exists.
  if (best.index == candidates.size()) {
    throw UnsolvableSettings(best.unsolved.front().reason);
  }
  return best;
}

}  // namespace varnel::odds
