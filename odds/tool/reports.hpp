// The tool's ways of showing the candidates' odds: on standard output as a table, JSON or
// CSV, and as SVG images.
#pragma once

#include "odds/tool/candidate.hpp"
#include "odds/tool/options.hpp"

#include <optional>
#include <ostream>
#include <vector>

namespace varnel::odds {

// Each needs at least one solved candidate.
void write_table(std::ostream& out, const ToolOptions& options,
                 const std::vector<Candidate>& candidates);
void write_json(std::ostream& out, const ToolOptions& options,
                const std::vector<Candidate>& candidates);
void write_csv(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates);
// P(goal) and the expected final balance by base unit.
void write_svg(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates);
// The final balances of the best candidate.
void write_histogram(std::ostream& out, const ToolOptions& options,
                     const std::vector<Candidate>& candidates);
// The bankroll over the season of the best candidate: needs its season.
void write_season_chart(std::ostream& out, const ToolOptions& options,
                        const std::vector<Candidate>& candidates);
// P(goal) of `best` over the map's goals and stop-losses: `cells` as solve_map() gives them.
void write_map(std::ostream& out, const ToolOptions& options, const Candidate& best,
               const std::vector<std::vector<std::optional<OddsSummary>>>& cells);

}  // namespace varnel::odds
