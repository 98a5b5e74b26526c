// {"version": ..., "settings": {...}, "candidates": [{"base_unit": ..., "p_goal": ..., ...},
// ...], "best": ...}, every number in its shortest exact form. A candidate that cannot be
// solved carries "unsolvable" with the reason instead of the odds; with sessions, a solved
// one carries its "season", in the names of the module's Season.
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"

namespace varnel::odds {

namespace {

// `, "key": [{"amount_name": ..., "probability": ...}, ...]`
void write_pairs(std::ostream& out, const char* key, const char* amount_name,
                 const std::vector<FinalBalance>& pairs) {
  // Starts with a comma, so the enclosing object must already hold a member. An empty list still
  // gives a valid empty array.
  out << ", \"" << key << "\": [";
  for (std::size_t entry = 0; entry < pairs.size(); ++entry) {
    out << (entry == 0 ? "" : ", ") << "{\"" << amount_name << "\": "
        << number_text(pairs[entry].balance) << ", \"probability\": "
        << number_text(pairs[entry].probability) << "}";
  }
  out << "]";
}

// Writes members into the candidate's object, which the caller opens and closes; the leading comma
// relies on "base_unit" having been written.
void write_odds(std::ostream& out, const ToolOptions& options, const Odds& odds) {
  out << ", \"p_goal\": " << number_text(odds.p_goal)
      << ", \"p_stop_loss\": " << number_text(odds.p_stop_loss)
      << ", \"p_table_limit\": " << number_text(odds.p_table_limit)
      << ", \"expected_spins\": " << number_text(odds.expected_spins)
      << ", \"expected_final_balance\": " << number_text(odds.expected_final_balance);
  // The list has an entry for each distinct final balance and can be long, so it is written only
  // on request.
  if (options.distribution) {
    write_pairs(out, "final_balances", "balance", odds.final_balances);
  }
}

// Unlike write_odds(), this opens an object of its own within the candidate's and closes it with
// the last brace.
void write_season(std::ostream& out, const ToolOptions& options, const Season& season) {
  out << ", \"season\": {\"sessions\": " << season.sessions
      << ", \"p_every_session_won\": " << number_text(season.p_every_session_won)
      << ", \"p_ahead\": " << number_text(season.p_ahead)
      << ", \"p_ruined\": " << number_text(season.p_ruined)
      << ", \"expected_final_bankroll\": " << number_text(season.expected_final_bankroll);
  if (options.distribution) {
    // Bankrolls come in the same pair type as balances; only the name of the amount differs.
    write_pairs(out, "final_bankrolls", "bankroll", season.final_bankrolls);
  }
  // An array of arrays, in the order of the season's rows. The shares carry no labels, so a reader
  // tells them apart by position alone, and reordering them would change the format unnoticed.
  out << ", \"bankroll_quantiles\": [";
  for (std::size_t session = 0; session < season.bankroll_quantiles.size(); ++session) {
    out << (session == 0 ? "[" : ", [");
    const auto& row = season.bankroll_quantiles[session];
    for (std::size_t share = 0; share < row.size(); ++share) {
      out << (share == 0 ? "" : ", ") << number_text(row[share]);
    }
    out << "]";
  }
  out << "]}";
}

}  // namespace

// Needs at least one solved candidate, since the last member looks up the best one by index.
// Probabilities stay fractions of 1 here, whatever the percent option says.
void write_json(std::ostream& out, const ToolOptions& options,
                const std::vector<Candidate>& candidates) {
  // A missing table maximum is written as null, so the key is present either way.
  out << "{\"version\": " << json_string(VARNEL_VERSION)
      << ",\n \"settings\": {\"balance\": " << number_text(options.shared.initial_balance)
      << ", \"goal\": " << number_text(options.shared.goal)
      << ", \"stop_loss\": " << number_text(options.shared.max_loss) << ", \"table_max\": "
      << (options.shared.table_max ? number_text(*options.shared.table_max) : std::string("null"))
      << ", \"multiplier\": " << options.shared.multiplier << "},\n \"candidates\": [";
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    out << (index == 0 ? "\n" : ",\n") << "  {\"base_unit\": " << number_text(candidate.base_unit);
    // Odds or reason, one or the other; a season is looked for only beside odds.
    if (candidate.odds) {
      write_odds(out, options, *candidate.odds);
      if (candidate.season) {
        write_season(out, options, *candidate.season);
      }
    } else {
      out << ", \"unsolvable\": " << json_string(candidate.unsolvable_reason);
    }
    out << ", \"eligible\": " << (candidate.eligible ? "true" : "false") << "}";
  }
  // The best candidate is named by its base unit, not by its index. It passes through the same
  // number_text() as in the list, so the two texts match.
  out << "\n ], \"best\": " << number_text(candidates[best_candidate(candidates)].base_unit)
      << "}\n";
}

}  // namespace varnel::odds
