#include "odds/solver/fourier.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace varnel::odds {

namespace {

// e^(s 2 pi i k / N) for every k < N as coarse[k >> bits] * fine[k & (2^bits - 1)]: two
// tables of about sqrt(N) entries in place of one of N.
class Twiddles {
 public:
  Twiddles(std::size_t length, Turn turn) : bits_(0) {
    while ((std::size_t{1} << (2 * bits_)) < length) {
      ++bits_;
    }
    const double sign = turn == Turn::forward ? 1.0 : -1.0;
    const double unit = sign * 2.0 * std::numbers::pi / static_cast<double>(length);
    const std::size_t fine_size = std::size_t{1} << bits_;
    fine_.resize(fine_size);
    for (std::size_t k = 0; k < fine_size; ++k) {
      fine_[k] = std::polar(1.0, unit * static_cast<double>(k));
    }
    coarse_.resize(length / fine_size + 1);
    for (std::size_t k = 0; k < coarse_.size(); ++k) {
      coarse_[k] = std::polar(1.0, unit * static_cast<double>(k * fine_size));
    }
  }

  Complex operator[](std::size_t k) const {
    return coarse_[k >> bits_] * fine_[k & ((std::size_t{1} << bits_) - 1)];
  }

 private:
  unsigned bits_;
  std::vector<Complex> fine_;
  std::vector<Complex> coarse_;
};

void reverse_bits(std::vector<Complex>& values) {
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
}

}  // namespace

std::size_t transform_length(std::size_t length) {
  std::size_t power = 2;
  while (power < length) {
    power *= 2;
  }
  return power;
}

void transform(std::vector<Complex>& values, Turn turn) {
  const std::size_t length = values.size();
  if (length < 2) {
    return;
  }
  reverse_bits(values);
  const Twiddles twiddles(length, turn);
  for (std::size_t span = 1; span < length; span *= 2) {
    const std::size_t stride = length / (2 * span);  // twiddle k * stride of length
    for (std::size_t offset = 0; offset < span; ++offset) {
      const Complex twiddle = twiddles[offset * stride];
      for (std::size_t block = offset; block < length; block += 2 * span) {
        const Complex lower = values[block];
        const Complex upper = values[block + span] * twiddle;
        values[block] = lower + upper;
        values[block + span] = lower - upper;
      }
    }
  }
}

// With E and O the spectra (half the length) of the even and the odd entries:
// X[k] = E[k] + w^k O[k] and X[k + M/2] = E[k] - w^k O[k], w = e^(2 pi i / M), while the
// half-length transform of a[2n] + i a[2n+1] is Z[k] = E[k] + i O[k], and E, O, being the
// spectra of real sequences, satisfy E[M/2 - k] = conj(E[k]).
void real_spectrum(std::vector<Complex>& values) {
  const std::size_t half = values.size();
  transform(values, Turn::forward);
  values.push_back(values[0]);
  const Twiddles twiddles(2 * half, Turn::forward);
  for (std::size_t k = 0; k <= half / 2; ++k) {
    const std::size_t mirror = half - k;
    const Complex z = values[k];
    const Complex z_mirror = values[mirror];
    const Complex even = 0.5 * (z + std::conj(z_mirror));
    const Complex odd = Complex(0, -0.5) * (z - std::conj(z_mirror));
    const Complex even_mirror = std::conj(even);
    const Complex odd_mirror = std::conj(odd);
    values[k] = even + twiddles[k] * odd;
    values[mirror] = even_mirror + twiddles[mirror] * odd_mirror;
  }
}

void real_sequence(std::vector<Complex>& values) {
  const std::size_t half = values.size() - 1;
  const Twiddles twiddles(2 * half, Turn::backward);
  for (std::size_t k = 0; k <= half / 2; ++k) {
    const std::size_t mirror = half - k;
    // X[k + M/2] = conj(X[M/2 - k]).
    const Complex x = values[k];
    const Complex x_shifted = std::conj(values[mirror]);
    const Complex x_mirror = values[mirror];
    const Complex x_mirror_shifted = std::conj(values[k]);
    const Complex even = 0.5 * (x + x_shifted);
    const Complex odd = 0.5 * (x - x_shifted) * twiddles[k];
    const Complex even_mirror = 0.5 * (x_mirror + x_mirror_shifted);
    const Complex odd_mirror = 0.5 * (x_mirror - x_mirror_shifted) * twiddles[mirror];
    values[k] = even + Complex(0, 1) * odd;
    values[mirror] = even_mirror + Complex(0, 1) * odd_mirror;
  }
  values.pop_back();
  transform(values, Turn::backward);
  const double scale = 1.0 / static_cast<double>(half);
  for (Complex& value : values) {
    value *= scale;
  }
}

}  // namespace varnel::odds
