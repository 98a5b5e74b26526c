// {"candidates": [{"base_unit": ..., "p_goal": ..., ...}, ...], "best": ...}, every number
// in its shortest exact form.
#include "odds/number_text.hpp"
#include "odds/tool/reports.hpp"

namespace varnel::odds {

void write_json(std::ostream& out, const ToolOptions& options,
                const std::vector<Candidate>& candidates) {
  out << "{\"candidates\": [";
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    const Odds& odds = candidate.odds;
    out << (index == 0 ? "\n" : ",\n") << "  {\"base_unit\": " << number_text(candidate.base_unit)
        << ", \"p_goal\": " << number_text(odds.p_goal)
        << ", \"p_stop_loss\": " << number_text(odds.p_stop_loss)
        << ", \"p_table_limit\": " << number_text(odds.p_table_limit)
        << ", \"expected_spins\": " << number_text(odds.expected_spins)
        << ", \"expected_final_balance\": " << number_text(odds.expected_final_balance)
        << ", \"eligible\": " << (candidate.eligible ? "true" : "false");
    if (options.distribution) {
      out << ", \"final_balances\": [";
      for (std::size_t entry = 0; entry < odds.final_balances.size(); ++entry) {
        out << (entry == 0 ? "" : ", ") << "{\"balance\": "
            << number_text(odds.final_balances[entry].balance) << ", \"probability\": "
            << number_text(odds.final_balances[entry].probability) << "}";
      }
      out << "]";
    }
    out << "}";
  }
  out << "\n], \"best\": " << number_text(candidates[best_candidate(candidates)].base_unit)
      << "}\n";
}

}  // namespace varnel::odds
