// "balance 1000, goal 100, stop-loss 200, no table maximum": the settings, as the table and
// the plot title name them.
#pragma once

#include <string>

#include "odds/tool/options.hpp"

namespace varnel::odds {

std::string settings_line(const ToolOptions& options);

}  // namespace varnel::odds
