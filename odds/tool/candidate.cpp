#include "odds/tool/candidate.hpp"

namespace varnel::odds {

std::vector<Candidate> evaluate_candidates(const ToolOptions& options) {
  std::vector<Candidate> candidates;
  for (const double base_unit : options.base_units) {
    const OddsSettings settings{base_unit, options.balance, options.goal, options.stop_loss,
                                options.table_max};
    const bool eligible = base_unit <= options.goal && base_unit <= options.balance &&
                          base_unit <= options.stop_loss;
    candidates.push_back({base_unit, eligible, solve_odds(settings)});
  }
  return candidates;
}

std::size_t best_candidate(const std::vector<Candidate>& candidates) {
  const auto score = [&](std::size_t index) {
    return candidates[index].eligible ? candidates[index].odds.p_goal : 0.0;
  };
  std::size_t best = 0;
  for (std::size_t index = 1; index < candidates.size(); ++index) {
    if (score(index) > score(best)) {
      best = index;
    }
  }
  return best;
}

}  // namespace varnel::odds
