/*
 * Builds text for the reports: a one-line summary of the settings, and strings quoted for JSON and
 * for CSV.
 */
#include "odds/tool/report_text.hpp"

#include "core/game_rules.hpp"
#include "odds/solver/number_text.hpp"

#include <cstdio>

namespace varnel::odds {

std::string settings_line(const ToolOptions& options) {
  const OddsSettings& shared = options.shared;
  // The multiplier is mentioned only when it differs from core::stake_growth.
  return "balance " + number_text(shared.initial_balance) + ", goal " + number_text(shared.goal) +
         ", stop-loss " + number_text(shared.max_loss) + ", " +
         (shared.table_max ? "table maximum " + number_text(*shared.table_max)
                           : std::string("no table maximum")) +
         (shared.multiplier == core::stake_growth ? std::string()
                                  : ", stakes x" + std::to_string(shared.multiplier) +
                                        " after a loss") +
         (options.sessions ? ", seasons of " + std::to_string(*options.sessions) +
                                 (*options.sessions == 1 ? " session" : " sessions")
                           : std::string());
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char character : text) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
    // characters below; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      quoted += '\\';
      quoted += character;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += character;
    }
  }
  return quoted + "\"";
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char character : text) {
    quoted += character;
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (character == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

}  // namespace varnel::odds
