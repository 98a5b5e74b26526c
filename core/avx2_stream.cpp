// Compiled with AVX2 enabled (see CMakeLists.txt). It includes nothing but the intrinsics,
// its own declarations and the constants of core/pocket_draw.hpp: any inline function of
// another header compiled here could be the copy the linker keeps, and run AVX2 on a
// machine without it.
#include "core/avx2_stream.hpp"

#include "core/pocket_draw.hpp"

#include <immintrin.h>

#include <cstddef>

namespace varnel::core::avx2 {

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

__m256i load(const std::uint32_t* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

void store(std::uint32_t* at, __m256i words) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
}

__m256i twist8(__m256i word, __m256i next_word, __m256i far_word) noexcept {
  const __m256i upper = _mm256_set1_epi32(static_cast<int>(upper_mask));
  const __m256i lower = _mm256_set1_epi32(static_cast<int>(lower_mask));
  const __m256i y = _mm256_or_si256(_mm256_and_si256(word, upper),
                                    _mm256_and_si256(next_word, lower));
  // All ones where y is odd, so the matrix goes in there only.
  const __m256i odd =
      _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(y, _mm256_set1_epi32(1)));
  const __m256i matrix = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(matrix_a)));
  return _mm256_xor_si256(_mm256_xor_si256(far_word, _mm256_srli_epi32(y, 1)), matrix);
}

}  // namespace

// Word k reads words k + 1 and k + 397 of the block before, and from k = 227 on the new
// word k - 227, made at least 227 places earlier: eight neighbouring words never read each
// other's new values, so eight at a time give what one at a time gives, also in place.
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept {
  std::size_t k = 0;
  for (; k + 8 <= n - m; k += 8) {
    store(refilled + k, twist8(load(words + k), load(words + k + 1), load(words + k + m)));
  }
  for (; k < n - m; ++k) {
    refilled[k] = twist(words[k], words[k + 1], words[k + m]);
  }
  for (; k + 8 <= n - 1; k += 8) {
    store(refilled + k,
          twist8(load(words + k), load(words + k + 1), load(refilled + k + m - n)));
  }
  for (; k < n - 1; ++k) {
    refilled[k] = twist(words[k], words[k + 1], refilled[k + m - n]);
  }
  refilled[n - 1] = twist(words[n - 1], refilled[0], refilled[m - 1]);
}

namespace {

// The pockets of eight outputs: the tempering without its last step, y ^= y >> 18, which
// leaves the top bits alone, and those top pocket_bits bits.
__m256i pockets_of_eight(const std::uint32_t* words) noexcept {
  const __m256i b = _mm256_set1_epi32(static_cast<int>(0x9d2c5680U));
  const __m256i c = _mm256_set1_epi32(static_cast<int>(0xefc60000U));
  __m256i y = load(words);
  y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
  y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), b));
  y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), c));
  return _mm256_srli_epi32(y, pocket_shift);
}

// The marks of 32 outputs (of 16, the rest 0, when `half`), a byte per pocket tested at once.
void mark_thirty_two(const std::uint32_t* words, bool half, std::uint32_t& draws,
                     std::uint32_t& wins) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i p0 = pockets_of_eight(words);
  const __m256i p1 = pockets_of_eight(words + 8);
  const __m256i p2 = half ? zero : pockets_of_eight(words + 16);
  const __m256i p3 = half ? zero : pockets_of_eight(words + 24);
  // Packing works within each 128-bit half; the permutation puts the bytes back in order.
  const __m256i bytes = _mm256_permutevar8x32_epi32(
      _mm256_packs_epi16(_mm256_packs_epi32(p0, p1), _mm256_packs_epi32(p2, p3)),
      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const auto bits = [](__m256i lanes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
  };
  // Both tests as "greater than", one instruction each: a pocket above highest_number is
  // drawn again, a draw above the one below first_simulated_win wins. The pockets, below
  // 2**pocket_bits, are the same as signed bytes.
  static_assert(pocket_bits < 8);
  const std::uint32_t present = half ? 0xFFFFU : 0xFFFFFFFFU;
  draws = ~bits(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(highest_number))) & present;
  wins = draws & bits(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(first_simulated_win - 1)));
}

}  // namespace

void mark_block(const std::uint32_t* words, std::size_t /*first*/, std::uint64_t* draws,
                std::uint64_t* wins) noexcept {
  // Two thirty-twos a mark; the last mark has one and a half (624 = 9 * 64 + 48).
  for (std::size_t mark = 0; mark * 64 < n; ++mark) {
    const std::uint32_t* first = words + mark * 64;
    std::uint32_t low_draws;
    std::uint32_t low_wins;
    std::uint32_t high_draws;
    std::uint32_t high_wins;
    mark_thirty_two(first, false, low_draws, low_wins);
    mark_thirty_two(first + 32, (mark + 1) * 64 > n, high_draws, high_wins);
    draws[mark] = low_draws | static_cast<std::uint64_t>(high_draws) << 32;
    wins[mark] = low_wins | static_cast<std::uint64_t>(high_wins) << 32;
  }
}

}  // namespace varnel::core::avx2
