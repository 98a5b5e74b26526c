// Compiled with AVX-512 F enabled (see CMakeLists.txt); includes nothing but the
// intrinsics, its own declarations and the draws' constants, as avx2_stream.cpp.
#include "core/avx512_stream.hpp"

#include "core/pocket_draw.hpp"

// GCC 12's AVX-512 shifts read an "undefined" vector that its own warning then flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

namespace varnel::core::avx512 {

namespace {

constexpr std::size_t n = 624;
constexpr std::size_t m = 397;
constexpr std::uint32_t upper_mask = 0x80000000U;
constexpr std::uint32_t lower_mask = 0x7fffffffU;
constexpr std::uint32_t matrix_a = 0x9908b0dfU;

std::uint32_t twist(std::uint32_t word, std::uint32_t next_word,
                    std::uint32_t far_word) noexcept {
  const std::uint32_t y = (word & upper_mask) | (next_word & lower_mask);
  return far_word ^ (y >> 1) ^ ((y & 1U) != 0 ? matrix_a : 0U);
}

__m512i load(const std::uint32_t* at) noexcept { return _mm512_loadu_si512(at); }

void store(std::uint32_t* at, __m512i words) noexcept { _mm512_storeu_si512(at, words); }

__m512i twist16(__m512i word, __m512i next_word, __m512i far_word) noexcept {
  const __m512i y = _mm512_ternarylogic_epi32(word, next_word,
                                              _mm512_set1_epi32(static_cast<int>(upper_mask)),
                                              0xE4);  // upper bits of word, the rest of next
  // The matrix where y is odd.
  const __mmask16 odd = _mm512_test_epi32_mask(y, _mm512_set1_epi32(1));
  const __m512i shifted = _mm512_xor_si512(far_word, _mm512_srli_epi32(y, 1));
  return _mm512_mask_xor_epi32(shifted, odd, shifted,
                               _mm512_set1_epi32(static_cast<int>(matrix_a)));
}

}  // namespace

// As avx2::refill, sixteen words at a time: word k reads words k + 1 and k + 397 of the
// block before, and from k = 227 on the new word k - 227, made at least 227 places
// earlier, so no lane reads another's new value.
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept {
  std::size_t k = 0;
  for (; k + 16 <= n - m; k += 16) {
    store(refilled + k, twist16(load(words + k), load(words + k + 1), load(words + k + m)));
  }
  for (; k < n - m; ++k) {
    refilled[k] = twist(words[k], words[k + 1], words[k + m]);
  }
  for (; k + 16 <= n - 1; k += 16) {
    store(refilled + k,
          twist16(load(words + k), load(words + k + 1), load(refilled + k + m - n)));
  }
  for (; k < n - 1; ++k) {
    refilled[k] = twist(words[k], words[k + 1], refilled[k + m - n]);
  }
  refilled[n - 1] = twist(words[n - 1], refilled[0], refilled[m - 1]);
}

namespace {

// The draw and win marks of sixteen outputs. The tempering without its last step,
// y ^= y >> 18, which leaves the top bits alone; the pocket's tests are on y itself: it is
// drawn below wheel_pockets << pocket_shift and wins from first_simulated_win << pocket_shift
// on.
__mmask16 mark_sixteen(const std::uint32_t* words, __mmask16& won) noexcept {
  constexpr int xor_and = 0x78;  // a ^ (b & c)
  __m512i y = load(words);
  y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 11));
  y = _mm512_ternarylogic_epi32(y, _mm512_slli_epi32(y, 7),
                                _mm512_set1_epi32(static_cast<int>(0x9d2c5680U)), xor_and);
  y = _mm512_ternarylogic_epi32(y, _mm512_slli_epi32(y, 15),
                                _mm512_set1_epi32(static_cast<int>(0xefc60000U)), xor_and);
  const __mmask16 drawn =
      _mm512_cmplt_epu32_mask(y, _mm512_set1_epi32(wheel_pockets << pocket_shift));
  won = _mm512_mask_cmpge_epu32_mask(drawn, y,
                                     _mm512_set1_epi32(first_simulated_win << pocket_shift));
  return drawn;
}

}  // namespace

void mark_block(const std::uint32_t* words, std::size_t /*first*/, std::uint64_t* draws,
                std::uint64_t* wins) noexcept {
  // Four sixteens a mark; the last mark has three (624 = 9 * 64 + 48).
  for (std::size_t mark = 0; mark * 64 < n; ++mark) {
    const std::uint32_t* first = words + mark * 64;
    const bool whole = (mark + 1) * 64 <= n;
    __mmask16 won[4] = {};
    __mmask16 drawn[4] = {};
    for (int i = 0; i < (whole ? 4 : 3); ++i) {
      drawn[i] = mark_sixteen(first + 16 * i, won[i]);
    }
    const auto bits = [](const __mmask16 (&masks)[4]) {
      return static_cast<std::uint64_t>(masks[0]) | static_cast<std::uint64_t>(masks[1]) << 16 |
             static_cast<std::uint64_t>(masks[2]) << 32 | static_cast<std::uint64_t>(masks[3]) << 48;
    };
    draws[mark] = bits(drawn);
    wins[mark] = bits(won);
  }
}

}  // namespace varnel::core::avx512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
