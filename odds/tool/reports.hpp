// The tool's three ways of showing the candidates' odds.
#pragma once

#include <ostream>
#include <vector>

#include "odds/tool/candidate.hpp"
#include "odds/tool/options.hpp"

namespace varnel::odds {

void write_table(std::ostream& out, const ToolOptions& options,
                 const std::vector<Candidate>& candidates);
void write_json(std::ostream& out, const ToolOptions& options,
                const std::vector<Candidate>& candidates);
void write_svg(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates);

}  // namespace varnel::odds
