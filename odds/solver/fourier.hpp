// Discrete Fourier transforms of power-of-two length, for the generating function of the
// run length and for the season's convolutions: plain radix 2, every twiddle factor the
// product of two correctly rounded table entries, so that a transform's error stays within
// a few roundings times the logarithm of its length.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace varnel::odds {

using Complex = std::complex<double>;

// a * b without the library's care for infinities and NaN, which a call to it costs in
// every product where the compiler may not assume finite values.
inline Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The transforms of a real sequence a of even length M and their inverses, for one M: its
// spectrum X[k] = sum_n a[n] e^(2 pi i n k / M), k = 0 .. M/2, from one complex transform of
// half the length.
class RealTransform {
 public:
  explicit RealTransform(std::size_t length);

  std::size_t length() const { return 2 * half_; }

  // `values` holds a[2n] + i a[2n+1] at n on entry (M/2 entries) and the spectrum on
  // return (M/2 + 1 entries).
  void spectrum(std::vector<Complex>& values) const;

  // The inverse: from the M/2 + 1 entries of the spectrum, the sequence, a[2n] + i a[2n+1]
  // at n (M/2 entries).
  void sequence(std::vector<Complex>& values) const;

 private:
  // In place: values[k] becomes sum_n values[n] * e^(s 2 pi i n k / (M/2)), s = +1 when
  // `forward`, else -1, unscaled.
  void transform(std::vector<Complex>& values, bool forward) const;

  // e^(2 pi i k / M) for k <= M/2, the product of a coarse and a fine table's entries.
  Complex twiddle(std::size_t k) const { return times(coarse_[k >> bits_], fine_[k & fine_mask_]); }

  std::size_t half_;
  unsigned bits_ = 0;
  std::size_t fine_mask_ = 0;
  std::vector<Complex> fine_;    // [k]: e^(2 pi i k / M), k < 2^bits
  std::vector<Complex> coarse_;  // [k]: e^(2 pi i k 2^bits / M)
  // The twiddles of the complex transform's shorter passes, each pass's side by side: for
  // the pass joining blocks of `span`, e^(2 pi i j / (2 span)) for j < span, from `span` on.
  std::vector<Complex> pass_twiddles_;
};

// The smallest power of two at least `length` (and at least 2).
std::size_t transform_length(std::size_t length);

}  // namespace varnel::odds
