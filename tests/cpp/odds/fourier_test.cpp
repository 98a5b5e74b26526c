/*
 * Checks RealTransform against a plain summation of the transform's definition, and
 * transform_length() against lengths worked out by hand. The real sequence goes in packed as half
 * as many complex values; spectrum() replaces them with one value more than that, and sequence()
 * turns them back, both in the same vector. As the second call works on the output of the first,
 * the round trip is checked only after the spectrum itself.
 */
#include "odds/solver/fourier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace varnel::odds {
namespace {

// sum_n values[n] e^(sign 2 pi i n k / N), term by term.
std::vector<Complex> sums(const std::vector<Complex>& values, double sign) {
  const std::size_t length = values.size();
  std::vector<Complex> result(length);
  for (std::size_t k = 0; k < length; ++k) {
    for (std::size_t n = 0; n < length; ++n) {
      // The product is reduced modulo the length in integers, so the angle stays below one turn
      // and keeps its precision: at length 2048, n * k reaches 2047 * 2047 = 4190209.
      const double angle = sign * 2 * std::numbers::pi * static_cast<double>(n * k % length) /
                           static_cast<double>(length);
      result[k] += values[n] * std::polar(1.0, angle);
    }
  }
  return result;
}

std::vector<double> random_reals(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> values(length);
  for (double& value : values) {
    value = uniform(generator);
  }
  return values;
}

TEST(RealSpectrum, IsTheFullTransformsFirstHalfAndInvertsBack) {
  for (std::size_t length = 2; length <= 2048; length *= 2) {
    const std::vector<double> sequence = random_reals(length, 3);
    std::vector<Complex> as_complex(sequence.begin(), sequence.end());
    const std::vector<Complex> expected = sums(as_complex, 1.0);
    std::vector<Complex> values(length / 2);
    for (std::size_t n = 0; n < length / 2; ++n) {
      values[n] = {sequence[2 * n], sequence[2 * n + 1]};
    }
    const RealTransform transform(length);
    ASSERT_EQ(transform.length(), length);
    transform.spectrum(values);
    ASSERT_EQ(values.size(), length / 2 + 1);
    for (std::size_t k = 0; k <= length / 2; ++k) {
      // The tolerance grows with the length: 2e-12 at 2, about 2e-9 at 2048.
      EXPECT_LT(std::abs(values[k] - expected[k]), 1e-12 * static_cast<double>(length))
          << "length " << length << ", k " << k;
    }
    transform.sequence(values);
    ASSERT_EQ(values.size(), length / 2);
    for (std::size_t n = 0; n < length / 2; ++n) {
      EXPECT_NEAR(values[n].real(), sequence[2 * n], 1e-14) << "length " << length;
      EXPECT_NEAR(values[n].imag(), sequence[2 * n + 1], 1e-14) << "length " << length;
    }
  }
}

TEST(TransformLength, IsTheNextPowerOfTwo) {
  EXPECT_EQ(transform_length(0), 2u);
  EXPECT_EQ(transform_length(2), 2u);
  EXPECT_EQ(transform_length(3), 4u);
  EXPECT_EQ(transform_length(1025), 2048u);
}

}  // namespace
}  // namespace varnel::odds
