// The command line of varnel-odds.
#pragma once

#include "odds/solver/settings.hpp"
#include "odds/tool/amount.hpp"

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
  std::optional<int> sessions;  // a season of this many sessions for each candidate
  std::optional<std::string> season_chart_path;  // needs sessions
  // The map of P(goal) over goals and stop-losses at the best base unit; all three or none.
  std::optional<std::string> map_path;
  std::optional<AmountRange> map_goals;
  std::optional<AmountRange> map_stop_losses;
  bool help = false;
  bool version = false;
};

// The most goals and the most stop-losses of a map: 200 x 200 settings at most.
inline constexpr std::size_t max_map_axis = 200;

extern const std::string_view usage_text;
extern const std::string_view version_text;

// Throws UsageError for an unknown option, a missing or bad value, or a missing setting.
ToolOptions parse_options(const std::vector<std::string_view>& arguments);

}  // namespace varnel::odds
