/*
 * Joins the settings held directly in the options into one line of text, with a fixed phrase when
 * the table maximum is empty.
 */
#include "odds/tool/settings_line.hpp"

#include "odds/number_text.hpp"

namespace varnel::odds {

std::string settings_line(const ToolOptions& options) {
  return "balance " + number_text(options.balance) + ", goal " + number_text(options.goal) +
         ", stop-loss " + number_text(options.stop_loss) + ", " +
         (options.table_max ? "table maximum " + number_text(*options.table_max)
                            : std::string("no table maximum"));
}

}  // namespace varnel::odds
