/*
 * Turns command-line text into amounts by two routes that share one rule check. A single number is
 * read straight into a double and held to the rule of its setting. A range is cut at its colons
 * into three plain decimals, each turned into a whole number of millionths, so stepping through it
 * is integer arithmetic that gathers no rounding error. Millionths become doubles only when the
 * amounts are listed, by way of their decimal text. Text that fails a check ends in a UsageError
 * that names the option and quotes the text as typed.
 */
#include "odds/tool/amount.hpp"

#include "odds/solver/number_text.hpp"
#include "odds/tool/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace varnel::odds {

namespace {

constexpr int max_decimals = AmountRange::max_decimals;

[[noreturn]] void refuse(std::string_view option, std::string_view text, std::string_view why) {
  throw UsageError(std::string(option) + " " + std::string(why) + ", got '" + std::string(text) +
                   "'");
}

// `part` is one field of the range and `text` the whole of it, kept for the message. The point is
// removed by padding the fraction to six digits: "0.5" becomes "0" + "5" + "00000", which reads as
// 500000.
std::uint64_t parse_scaled_decimal(std::string_view part, std::string_view option,
                                   std::string_view text) {
  const std::size_t point = part.find('.');
  const std::string_view whole = part.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : part.substr(point + 1);
  const bool digits_only = part.find_first_not_of("0123456789.") == std::string_view::npos;
  // Signs and exponents fail the character test; an empty field, ".5", "5." and "1.2.3" fail the
  // others.
  if (!digits_only || whole.empty() || fraction.find('.') != std::string_view::npos ||
      (point != std::string_view::npos && fraction.empty())) {
    refuse(option, text, "takes FROM:TO:STEP in plain decimals such as 0.5:5:0.5");
  }
  // Must come before the padding below, whose unsigned subtraction would wrap for a longer
  // fraction.
  if (fraction.size() > max_decimals) {
    refuse(option, text, "takes at most 6 decimals");
  }
  // A number of 0 or more within the size limit, as a goal is: the range's own checks follow.
  parse_amount(part, option, Setting::goal);
  // Leading zeros go, but one digit stays: for "000" the search finds nothing and the minimum
  // keeps the last zero.
  std::string digits(whole.substr(std::min(whole.find_first_not_of('0'), whole.size() - 1)));
  digits.append(fraction);
  digits.append(max_decimals - fraction.size(), '0');
  std::uint64_t scaled = 0;
  // The result is not checked here, so the size limit above has to keep the value within 64 bits:
  // 1e12 would be 1e18 millionths, and the type holds about 1.8e19.
  std::from_chars(digits.data(), digits.data() + digits.size(), scaled);
  return scaled;
}

// Goes through text so that the value is rounded once, to the nearest double; above 2^53 a
// conversion to double before dividing could round twice.
double amount_of_scaled(std::uint64_t scaled) {
  std::string digits = std::to_string(scaled);
  if (digits.size() <= max_decimals) {
    // Leaves at least one digit before the point: 5 becomes "0000005" and then "0.000005".
    digits.insert(0, max_decimals + 1 - digits.size(), '0');
  }
  digits.insert(digits.size() - max_decimals, 1, '.');
  double amount = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), amount);
  return amount;
}

// A number that from_chars found out of range: an infinity or a zero of its sign, as Python's
// float() reads it, told by the decimal exponent of its first significant digit. (Not by
// reading it as a long double: where that is a double, as in Microsoft's runtime, it is out
// of range again.)
double beyond_doubles(std::string_view text) {
  const bool negative = text.front() == '-';
  std::size_t at = (text.front() == '-' || text.front() == '+') ? 1 : 0;
  long long leading = 0;  // decimal exponent of the first significant digit, before the e
  bool significant = false;
  bool after_point = false;
  long long integer_digits = 0;
  for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
    if (text[at] == '.') {
      after_point = true;
    } else if (!significant && text[at] == '0') {
      // Zeros after the point each lower the exponent, so "0.001" reaches its 1 with -2 and ends
      // at -3.
      leading -= after_point ? 1 : 0;
    } else if (!significant) {
      significant = true;
      leading = after_point ? leading - 1 : 0;
      integer_digits = after_point ? 0 : 1;
    } else if (!after_point) {
      ++integer_digits;
    }
  }
  // Digits before the point settle the exponent: "123.4" has three, which gives 2.
  if (integer_digits > 0) {
    leading = integer_digits - 1;
  }
  long long exponent = 0;
  if (at < text.size()) {
    const char* first = text.data() + at + 1;
    // from_chars accepts a minus sign but no plus.
    if (*first == '+') {
      ++first;
    }
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), exponent);
    if (error == std::errc::result_out_of_range) {
      // An exponent too long even for long long is replaced by a huge one of its sign, small
      // enough that the sum below cannot overflow.
      exponent = *first == '-' ? -(1LL << 40) : (1LL << 40);
    }
  }
  // The number is known to be out of range, so the sign of the sum is enough: "0.001e400" gives
  // 397 and an infinity, "1e-400" gives a zero.
  const double magnitude = leading + exponent >= 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

double parse_amount(std::string_view text, std::string_view option, Setting setting) {
  double amount = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), amount);
  if (text.empty() || (error != std::errc{} && error != std::errc::result_out_of_range) ||
      end != text.data() + text.size()) {
    refuse(option, text, "takes a number");
  }
  // from_chars leaves `amount` untouched here, so without this step "1e400" would meet the rule as
  // 0.
  if (error == std::errc::result_out_of_range) {
    amount = beyond_doubles(text);
  }
  if (const auto rule = broken_rule(setting, amount)) {
    refuse(option, text, *rule);
  }
  return amount;
}

std::vector<double> AmountRange::amounts() const {
  std::vector<double> amounts;
  // TO is reached only when STEP divides the distance: 1:2:0.3 ends at 1.9. A step of 0 would
  // never end, which parse_amount_range() rules out.
  for (std::uint64_t scaled = from; scaled <= to; scaled += step) {
    amounts.push_back(amount_of_scaled(scaled));
  }
  return amounts;
}

AmountRange parse_amount_range(std::string_view text, std::string_view option,
                               std::size_t most_amounts, std::string_view amounts_name) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    refuse(option, text, "takes FROM:TO:STEP");
  }
  const std::uint64_t from = parse_scaled_decimal(text.substr(0, first), option, text);
  const std::uint64_t to = parse_scaled_decimal(text.substr(first + 1, second - first - 1),
                                                option, text);
  const std::uint64_t step = parse_scaled_decimal(text.substr(second + 1), option, text);
  if (step == 0) {
    refuse(option, text, "needs a positive STEP");
  }
  if (from > to) {
    refuse(option, text, "needs FROM at most TO");
  }
  // The quotient is one less than the number of amounts, hence `>=`: with a limit of 3, 1:4:1
  // gives 3 and is refused for its four amounts. The checks above come first because they keep the
  // division from a zero step and the unsigned difference from wrapping.
  if ((to - from) / step >= most_amounts) {
    refuse(option, text,
           "gives more than " + std::to_string(most_amounts) + " " + std::string(amounts_name));
  }
  return AmountRange{from, to, step};
}

}  // namespace varnel::odds
