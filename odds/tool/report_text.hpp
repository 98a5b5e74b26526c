// The texts the reports share: the settings line, and a text quoted as a JSON string or a
// CSV field.
#pragma once

#include "odds/tool/options.hpp"

#include <string>
#include <string_view>

namespace varnel::odds {

// "balance 1000, goal 100, stop-loss 200, no table maximum", and the seasons' sessions when
// asked for: the settings, as the table and the plot titles name them.
std::string settings_line(const ToolOptions& options);

std::string json_string(std::string_view text);

// Quoted when it holds a comma, a quote or a line break, as RFC 4180 reads it.
std::string csv_field(std::string_view text);

}  // namespace varnel::odds
