// Amounts as whole cents: every value round(x, 2) returns is the double nearest to a whole
// number of cents, so such an amount and its cents stand for each other.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace varnel::core {

// The double nearest to cents / 100, as round(x, 2) returns it.
inline double amount_of(std::int64_t cents) noexcept {
  return static_cast<double>(cents) / 100.0;
}

// The cents that `amount` stands for, if it is such a double.
inline std::optional<std::int64_t> cents_of(double amount) noexcept {
  const auto cents = static_cast<std::int64_t>(std::llround(amount * 100.0));
  if (amount_of(cents) != amount) {
    return std::nullopt;
  }
  return cents;
}

// The least n with amount_of(n) >= bound.
inline std::int64_t least_cents_reaching(double bound) noexcept {
  auto cents = static_cast<std::int64_t>(std::ceil(bound * 100.0));
  while (amount_of(cents - 1) >= bound) {
    --cents;
  }
  while (amount_of(cents) < bound) {
    ++cents;
  }
  return cents;
}

}  // namespace varnel::core
