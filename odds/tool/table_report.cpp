// The candidates as an aligned text table, their seasons beside them when asked for, the
// best one named below it.
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"

#include <cstdio>
#include <string>

namespace varnel::odds {

namespace {

// Final balances less likely than this are summed into one line of the table.
constexpr double least_listed_probability = 1e-12;

// The values pass through C variable arguments, so strings must come as `c_str()` and each type
// must match its format. Text beyond 255 characters is cut off, which is why long texts are
// streamed separately.
template <class... Values>
std::string formatted(const char* format, Values... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// `heading`, then each of `entries` with its probability.
void write_distribution(std::ostream& out, const std::string& heading, const char* amount_name,
                        const std::vector<FinalBalance>& entries) {
  out << "\n" << heading << ":\n" << formatted("%16s  %12s\n", amount_name, "probability");
  double rest = 0;
  std::size_t rest_count = 0;
  for (const FinalBalance& entry : entries) {
    // Rare entries are left out of the list but not out of the sum, so the lines shown still
    // account for the whole distribution. An entry of exactly 1e-12 is listed.
    if (entry.probability < least_listed_probability) {
      rest += entry.probability;
      ++rest_count;
    } else {
      out << formatted("%16.2f  %12.6g\n", entry.balance, entry.probability);
    }
  }
  if (rest_count != 0) {
    out << formatted("%16s  %12.6g  (%zu %ss, each below %g)\n", "rest", rest, rest_count,
                     amount_name, least_listed_probability);
  }
}

}  // namespace

// Writes the heading, one row per candidate in the order given, a footnote if some row is starred,
// the best candidate and, when asked for, the distributions.
void write_table(std::ostream& out, const ToolOptions& options,
                 const std::vector<Candidate>& candidates) {
  // Every probability the table shows is in the unit its heading names.
  const double scale = options.percent ? 100.0 : 1.0;
  // Goes with `scale`: a P(goal) of 0.723 reads "72.3000 %" or "0.723000". Both show the same
  // precision, as percent moves the point by two places.
  const char* const probability_format = options.percent ? "%.4f %%" : "%.6f";
  // The column widths here are repeated in both row formats below, with and without percent;
  // change them together or the columns drift apart.
  out << "Exact odds (probabilities "
      << (options.percent ? "in percent" : "as fractions of 1") << "): " << settings_line(options)
      << "\n\n"
      << formatted("%10s  %8s  %12s  %14s  %14s  %22s", "base unit", "P(goal)",
                   "P(stop-loss)", "P(table limit)", "expected spins", "expected final balance")
      << (options.sessions ? formatted("  %10s  %8s  %9s  %23s", "P(all won)", "P(ahead)",
                                       "P(ruined)", "expected final bankroll")
                           : std::string())
      << "\n";
  bool any_ineligible = false;
  for (const Candidate& candidate : candidates) {
    // The space takes the place of the star. The column is aligned to the right, so without it the
    // digits of starred and plain rows would not line up.
    const std::string base_unit = number_text(candidate.base_unit) + (candidate.eligible ? " " : "*");
    // Set before the unsolved rows leave the loop, so a star on one of them also gets its
    // footnote.
    any_ineligible = any_ineligible || !candidate.eligible;
    if (!candidate.odds) {
      // The reason replaces all the remaining columns and is streamed directly, so its length is
      // not bound by the buffer of formatted().
      out << formatted("%10s  ", base_unit.c_str()) << "cannot be solved exactly: "
          << candidate.unsolvable_reason << "\n";
      continue;
    }
    const Odds& odds = *candidate.odds;
    // The two formats differ only in their decimals. Spins and balances are not probabilities, so
    // they are not scaled and keep two decimals either way.
    out << formatted(options.percent ? "%10s  %8.4f  %12.4f  %14.4f  %14.2f  %22.2f"
                                     : "%10s  %8.6f  %12.6f  %14.6f  %14.2f  %22.2f",
                     base_unit.c_str(), odds.p_goal * scale, odds.p_stop_loss * scale,
                     odds.p_table_limit * scale, odds.expected_spins,
                     odds.expected_final_balance);
    // Completes the same line, which is why the line break comes only after it.
    if (candidate.season) {
      const Season& season = *candidate.season;
      out << formatted(options.percent ? "  %10.4f  %8.4f  %9.4f  %23.2f"
                                       : "  %10.6f  %8.6f  %9.6f  %23.2f",
                       season.p_every_session_won * scale, season.p_ahead * scale,
                       season.p_ruined * scale, season.expected_final_bankroll);
    }
    out << "\n";
  }
  if (any_ineligible) {
    out << "* larger than the goal, the balance or the stop-loss: the base-unit search "
           "scores it 0\n";
  }
  // Its odds are read without a test, which relies on at least one candidate being solved.
  const Candidate& best = candidates[best_candidate(candidates)];
  // A best the search scores 0 is only the first of a tie; its P(goal) alone would read as
  // the score.
  out << "\nBest base unit: " << number_text(best.base_unit) << " (P(goal) "
      << formatted(probability_format, best.odds->p_goal * scale)
      << (best.eligible ? "" : ", scored 0: no candidate scores above 0, so the first is named")
      << ")\n";
  // Follows the order of the table. Odds and season are tested one by one, so an unsolved
  // candidate adds no empty heading.
  if (options.distribution) {
    for (const Candidate& candidate : candidates) {
      if (candidate.odds) {
        write_distribution(out, "Final balances with base unit " + number_text(candidate.base_unit),
                           "balance", candidate.odds->final_balances);
      }
      if (candidate.season) {
        write_distribution(out,
                           "Final bankrolls of the season with base unit " +
                               number_text(candidate.base_unit),
                           "bankroll", candidate.season->final_bankrolls);
      }
    }
  }
}

}  // namespace varnel::odds
