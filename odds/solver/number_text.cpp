/*
 * Formats doubles with std::to_chars, which ignores the locale.
 */
#include "odds/solver/number_text.hpp"

#include <array>
#include <charconv>

namespace varnel::odds {

std::string number_text(double value) {
  // The longest result, such as -1.7976931348623157e+308, has 24 characters.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace varnel::odds
