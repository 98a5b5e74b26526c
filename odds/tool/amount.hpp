// Amounts as a player types them on the command line.
#pragma once

#include "odds/solver/setting_rules.hpp"

#include <string_view>
#include <vector>

namespace varnel::odds {

// A decimal number such as "1000", "0.5" or "2e3", the whole text and nothing else, that
// keeps the rule of `setting` (setting_rules.hpp). Throws UsageError naming `option`
// otherwise, in the rule's words.
double parse_amount(std::string_view text, std::string_view option, Setting setting);

// FROM:TO:STEP in plain decimals ("0.5:5:0.5"): FROM, FROM + STEP, ... up to TO, each the
// double nearest to its exact decimal value, so 0.1:0.3:0.1 gives 0.1, 0.2 and 0.3.
std::vector<double> parse_amount_range(std::string_view text, std::string_view option);

}  // namespace varnel::odds
