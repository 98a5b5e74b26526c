// The table as CSV: a header, then one row per candidate in command-line order, every number
// in its shortest exact form; a candidate that cannot be solved has empty odds and the reason.
// With sessions, each row's season follows its odds.
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"

namespace varnel::odds {

void write_csv(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates) {
  const std::size_t best = best_candidate(candidates);
  // The column names carry the probabilities' unit: fractions of 1, or percent.
  const double scale = options.percent ? 100.0 : 1.0;
  out << (options.percent ? "base_unit,p_goal_percent,p_stop_loss_percent,p_table_limit_percent,"
                          : "base_unit,p_goal,p_stop_loss,p_table_limit,")
      << "expected_spins,expected_final_balance,"
      << (!options.sessions ? ""
          : options.percent ? "p_every_session_won_percent,p_ahead_percent,p_ruined_percent,"
                              "expected_final_bankroll,"
                            : "p_every_session_won,p_ahead,p_ruined,expected_final_bankroll,")
      << "eligible,best,unsolvable\n";
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    out << number_text(candidate.base_unit) << ",";
    if (candidate.odds) {
      const Odds& odds = *candidate.odds;
      out << number_text(odds.p_goal * scale) << "," << number_text(odds.p_stop_loss * scale)
          << "," << number_text(odds.p_table_limit * scale) << ","
          << number_text(odds.expected_spins) << ","
          << number_text(odds.expected_final_balance) << ",";
    } else {
      out << ",,,,,";
    }
    if (candidate.season) {
      const Season& season = *candidate.season;
      out << number_text(season.p_every_session_won * scale) << ","
          << number_text(season.p_ahead * scale) << "," << number_text(season.p_ruined * scale)
          << "," << number_text(season.expected_final_bankroll) << ",";
    } else if (options.sessions) {
      out << ",,,,";
    }
    out << (candidate.eligible ? "true" : "false") << "," << (index == best ? "true" : "false")
        << "," << csv_field(candidate.unsolvable_reason) << "\n";
  }
}

}  // namespace varnel::odds
