// round(x, 2) for a double, bit for bit as the interpreter's built-in computes it: the double
// nearest to the exact binary value of x rounded to a multiple of 0.01, ties to even, the
// sign of a zero kept, NaN and infinities unchanged.
#pragma once

#include <cmath>
#include <cstdint>

namespace varnel::core {

namespace detail {

// 2^43 <= |x| < 2^46: x = m * 2^-shift exactly, and m * 100 fits in 64 bits.
inline double round2_large(double x) noexcept {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // |x| = fraction * 2^exponent
  const int shift = 53 - exponent;                              // 7 to 10
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const std::uint64_t hundredfold = mantissa * 100;
  std::uint64_t units = hundredfold >> shift;
  const std::uint64_t rest = hundredfold & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (units & 1) != 0)) {
    ++units;
  }
  return std::copysign(static_cast<double>(units) / 100.0, x);
}

}  // namespace detail

inline double round2(double x) noexcept {
  const double magnitude = std::fabs(x);
  if (magnitude < 0x1p43) {
    // x * 100 == product + error exactly (an error-free product), |product| < 2^50, so the
    // product's spacing is at most 1/8 and error is at most half of it.
    const double product = x * 100.0;
    const double error = std::fma(x, 100.0, -product);
    const double below = std::floor(product);
    // Exact, and a non-zero value is at least one spacing away from 0, which |error| is not.
    const double above_half = (product - below) - 0.5;
    double units = below;
    if (above_half > 0.0 || (above_half == 0.0 && error > 0.0)) {
      units = below + 1.0;
    } else if (above_half == 0.0 && error == 0.0 && std::fmod(below, 2.0) != 0.0) {
      units = below + 1.0;  // a tie goes to the even neighbour
    }
    return units == 0.0 ? std::copysign(0.0, x) : units / 100.0;
  }
  if (magnitude < 0x1p46) {
    return detail::round2_large(x);
  }
  // From 2^46 on a double's spacing is at least 1/64, so the nearest multiple of 0.01 lies
  // within half a spacing and rounds back to x; NaN and infinities pass unchanged too.
  return x;
}

}  // namespace varnel::core
