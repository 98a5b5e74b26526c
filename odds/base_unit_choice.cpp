/*
 * Picks the candidate base unit with the highest solved chance of reaching the goal.
 */
#include "odds/base_unit_choice.hpp"

#include "odds/solver.hpp"

namespace varnel::odds {

bool is_eligible(double base_unit, const OddsSettings& settings) {
  return base_unit <= settings.goal && base_unit <= settings.initial_balance &&
         base_unit <= settings.max_loss;
}

BaseUnitChoice choose_base_unit(const std::vector<double>& candidates, OddsSettings settings,
                                const Checkpoint& checkpoint) {
  // This start is also the answer when no candidate scores above 0.
  BaseUnitChoice best{0, 0.0};
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (!is_eligible(candidates[index], settings)) {
      continue;
    }
    settings.base_unit = candidates[index];
    const double p_goal = solve_odds(settings, RunLength::skip, checkpoint).p_goal;
    // The strict comparison keeps the earliest candidate on a tie: scores 0.4, 0.6, 0.6 give index
    // 1.
    if (p_goal > best.p_goal) {
      best = {index, p_goal};
    }
  }
  return best;
}

}  // namespace varnel::odds
