#include "odds/solver/fourier.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace varnel::odds {

namespace {

// The passes joining blocks shorter than this keep their twiddles in a table (at most
// 512 KiB); the longer ones make each from the coarse and the fine table, a product more a
// butterfly, so that a plan of any length stays small.
constexpr std::size_t tabled_spans = std::size_t{1} << 15;

// e^(2 pi i k / n) for 0 <= k < n, from + - * / alone: libm's sine and cosine differ in
// their last bits between libraries (the Python process's glibc, the tool's compiler-rt in
// the wheel, Microsoft's runtime), and every probability of a season would with them. The
// angle is reduced to an eighth of the circle in whole numbers, and there the series of
// sine and cosine are summed to within an ulp or two.
Complex unit_root(std::size_t k, std::size_t n) {
  const std::size_t octant = 8 * k / n;
  const std::size_t rest = 8 * k - octant * n;
  // From the octant's nearer end of a quarter: its start in even octants, its end in odd.
  const bool from_the_end = octant % 2 == 1;
  const double angle = std::numbers::pi / 4 *
                       (static_cast<double>(from_the_end ? n - rest : rest) /
                        static_cast<double>(n));
  const double square = angle * angle;
  double sine = 1;  // sin(angle) / angle, by Horner's rule to the term in angle^18
  double cosine = 1;
  for (std::size_t j = 9; j > 0; --j) {
    sine = 1 - square / static_cast<double>(2 * j * (2 * j + 1)) * sine;
    cosine = 1 - square / static_cast<double>((2 * j - 1) * 2 * j) * cosine;
  }
  sine *= angle;
  const double along = from_the_end ? sine : cosine;  // within the quarter
  const double across = from_the_end ? cosine : sine;
  switch (octant / 2) {
    case 0:
      return {along, across};
    case 1:
      return {0.0 - across, along};
    case 2:
      return {0.0 - along, 0.0 - across};
    default:
      return {across, 0.0 - along};
  }
}

}  // namespace

std::size_t transform_length(std::size_t length) {
  std::size_t power = 2;
  while (power < length) {
    power *= 2;
  }
  return power;
}

RealTransform::RealTransform(std::size_t length) : half_(length / 2) {
  while ((std::size_t{1} << (2 * bits_)) < length) {
    ++bits_;
  }
  const std::size_t fine_size = std::size_t{1} << bits_;
  fine_mask_ = fine_size - 1;
  fine_.resize(fine_size);
  for (std::size_t k = 0; k < fine_size; ++k) {
    fine_[k] = unit_root(k, length);
  }
  coarse_.resize(half_ / fine_size + 1);
  for (std::size_t k = 0; k < coarse_.size(); ++k) {
    coarse_[k] = unit_root(k * fine_size, length);
  }
  pass_twiddles_.resize(std::max<std::size_t>(std::min(half_, tabled_spans), 1));
  for (std::size_t span = 1; span < half_ && span < tabled_spans; span *= 2) {
    const std::size_t stride = half_ / span;  // e^(2 pi i j / (2 span)) = twiddle(j stride)
    for (std::size_t j = 0; j < span; ++j) {
      pass_twiddles_[span + j] = twiddle(j * stride);
    }
  }
}

void RealTransform::transform(std::vector<Complex>& values, bool forward) const {
  const std::size_t length = values.size();
  for (std::size_t index = 1, reversed = 0; index < length; ++index) {
    std::size_t bit = length >> 1;
    for (; (reversed & bit) != 0; bit >>= 1) {
      reversed ^= bit;
    }
    reversed ^= bit;
    if (index < reversed) {
      std::swap(values[index], values[reversed]);
    }
  }
  const double sign = forward ? 1.0 : -1.0;
  for (std::size_t span = 1; span < length; span *= 2) {
    if (span < tabled_spans) {
      const Complex* const pass = pass_twiddles_.data() + span;
      for (std::size_t block = 0; block < length; block += 2 * span) {
        Complex* const lower = values.data() + block;
        Complex* const upper = lower + span;
        for (std::size_t offset = 0; offset < span; ++offset) {
          const Complex twiddle(pass[offset].real(), sign * pass[offset].imag());
          const Complex turned = times(upper[offset], twiddle);
          upper[offset] = lower[offset] - turned;
          lower[offset] += turned;
        }
      }
      continue;
    }
    const std::size_t stride = half_ / span;
    for (std::size_t block = 0; block < length; block += 2 * span) {
      Complex* const lower = values.data() + block;
      Complex* const upper = lower + span;
      for (std::size_t offset = 0; offset < span; ++offset) {
        const Complex unit = twiddle(offset * stride);
        const Complex turned = times(upper[offset], Complex(unit.real(), sign * unit.imag()));
        upper[offset] = lower[offset] - turned;
        lower[offset] += turned;
      }
    }
  }
}

// With E and O the spectra (half the length) of the even and the odd entries:
// X[k] = E[k] + w^k O[k] and X[k + M/2] = E[k] - w^k O[k], w = e^(2 pi i / M), while the
// half-length transform of a[2n] + i a[2n+1] is Z[k] = E[k] + i O[k], and E, O, being the
// spectra of real sequences, satisfy E[M/2 - k] = conj(E[k]).
void RealTransform::spectrum(std::vector<Complex>& values) const {
  transform(values, true);
  values.push_back(values[0]);
  for (std::size_t k = 0; k <= half_ / 2; ++k) {
    const std::size_t mirror = half_ - k;
    const Complex z = values[k];
    const Complex z_mirror = values[mirror];
    const Complex even = 0.5 * (z + std::conj(z_mirror));
    const Complex difference = z - std::conj(z_mirror);
    const Complex odd(0.5 * difference.imag(), -0.5 * difference.real());  // -i/2 difference
    values[k] = even + times(twiddle(k), odd);
    values[mirror] = std::conj(even) + times(twiddle(mirror), std::conj(odd));
  }
}

void RealTransform::sequence(std::vector<Complex>& values) const {
  for (std::size_t k = 0; k <= half_ / 2; ++k) {
    const std::size_t mirror = half_ - k;
    // X[k + M/2] = conj(X[M/2 - k]).
    const Complex x = values[k];
    const Complex x_mirror = values[mirror];
    const Complex even = 0.5 * (x + std::conj(x_mirror));
    const Complex odd = times(0.5 * (x - std::conj(x_mirror)), std::conj(twiddle(k)));
    const Complex even_mirror = 0.5 * (x_mirror + std::conj(x));
    const Complex odd_mirror =
        times(0.5 * (x_mirror - std::conj(x)), std::conj(twiddle(mirror)));
    values[k] = even + Complex(-odd.imag(), odd.real());  // even + i odd
    values[mirror] = even_mirror + Complex(-odd_mirror.imag(), odd_mirror.real());
  }
  values.pop_back();
  transform(values, false);
  const double scale = 1.0 / static_cast<double>(half_);
  for (Complex& value : values) {
    value *= scale;
  }
}

}  // namespace varnel::odds
