// The command line of varnel-odds.
#pragma once

#include "odds/solver/settings.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::odds {

// A command line the tool cannot run: the message says what to change.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ToolOptions {
  OddsSettings shared;  // every candidate's settings but its base unit
  std::vector<double> base_units;  // in command-line order
  bool json = false;
  bool csv = false;
  bool distribution = false;  // also list every final balance with its probability
  bool percent = false;       // the table's and the CSV's probabilities in percent
  std::optional<std::string> svg_path;
  std::optional<std::string> histogram_path;
  bool help = false;
  bool version = false;
};

extern const std::string_view usage_text;
extern const std::string_view version_text;

// Throws UsageError for an unknown option, a missing or bad value, or a missing setting.
ToolOptions parse_options(const std::vector<std::string_view>& arguments);

}  // namespace varnel::odds
