// Discrete Fourier transforms of power-of-two length, for the generating functions of the
// run length and for the season's convolutions: plain radix-2, each twiddle factor the
// product of two correctly rounded table entries, so that a transform's error stays within
// a few roundings times the logarithm of its length.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace varnel::odds {

using Complex = std::complex<double>;

enum class Turn { forward, backward };

// In place: values[k] becomes sum_n values[n] * e^(s 2 pi i n k / N), s = +1 forward and
// -1 backward, unscaled. The length must be a power of two.
void transform(std::vector<Complex>& values, Turn turn);

// The spectrum of a real sequence a of even length M: spectrum[k] = sum_n a[n] *
// e^(2 pi i n k / M) for k = 0 .. M/2, from one complex transform of half the length.
// `values` holds a[2n] + i a[2n+1] at n on entry (M/2 entries) and the spectrum on return
// (M/2 + 1 entries).
void real_spectrum(std::vector<Complex>& values);

// The inverse of real_spectrum: from the M/2 + 1 entries of the spectrum of a real sequence
// of length M, the sequence, a[2n] + i a[2n+1] at n (M/2 entries), scaled by 1/M.
void real_sequence(std::vector<Complex>& values);

// The smallest power of two at least `length` (and at least 2).
std::size_t transform_length(std::size_t length);

}  // namespace varnel::odds
