// Amounts as a player types them on the command line.
#pragma once

#include "odds/solver/setting_rules.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel::odds {

// A decimal number such as "1000", "0.5" or "2e3", the whole text and nothing else, that
// keeps the rule of `setting` (setting_rules.hpp). Throws UsageError naming `option`
// otherwise, in the rule's words.
double parse_amount(std::string_view text, std::string_view option, Setting setting);

// FROM:TO:STEP as typed, each a whole number of millionths, exact: FROM at most TO, STEP
// more than 0.
struct AmountRange {
  static constexpr int max_decimals = 6;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t step = 1;

  std::size_t size() const { return static_cast<std::size_t>((to - from) / step) + 1; }
  // FROM, FROM + STEP, ... up to TO, each the double nearest to its exact decimal value, so
  // 0.1:0.3:0.1 gives 0.1, 0.2 and 0.3.
  std::vector<double> amounts() const;
  friend bool operator==(const AmountRange&, const AmountRange&) = default;
};

// FROM:TO:STEP in plain decimals ("0.5:5:0.5"), giving at most `most_amounts` of them,
// which a refusal calls `amounts_name` ("base units").
AmountRange parse_amount_range(std::string_view text, std::string_view option,
                               std::size_t most_amounts, std::string_view amounts_name);

}  // namespace varnel::odds
