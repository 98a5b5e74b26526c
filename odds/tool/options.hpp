// The command line of varnel-odds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::odds {

struct ToolOptions {
  double balance = 0;
  double goal = 0;
  double stop_loss = 0;
  std::optional<double> table_max;
  std::vector<double> base_units;  // in command-line order
  bool json = false;
  bool distribution = false;  // also list every final balance with its probability
  std::optional<std::string> svg_path;
  bool help = false;
};

extern const std::string_view usage_text;

// Throws UsageError for an unknown option, a missing or bad value, or a missing setting.
ToolOptions parse_options(const std::vector<std::string_view>& arguments);

}  // namespace varnel::odds
