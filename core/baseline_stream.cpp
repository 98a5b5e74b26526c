#include "core/baseline_stream.hpp"

#include "core/mersenne_twister.hpp"
#include "core/outcome_stream.hpp"
#include "core/pocket_draw.hpp"

#include <algorithm>
#include <array>
#include <bit>

#if defined(VARNEL_CORE_SSE2)
#include <emmintrin.h>
#endif

namespace varnel::core {

namespace {

constexpr std::size_t n = TwisterState::word_count;
constexpr std::size_t m = 397;
constexpr std::uint32_t upper_mask = 0x80000000U;
constexpr std::uint32_t lower_mask = 0x7fffffffU;
constexpr std::uint32_t matrix_a = 0x9908b0dfU;

constexpr std::uint32_t twist(std::uint32_t word, std::uint32_t next_word,
                              std::uint32_t far_word) noexcept {
  const std::uint32_t y = (word & upper_mask) | (next_word & lower_mask);
  return far_word ^ (y >> 1) ^ ((y & 1U) != 0 ? matrix_a : 0U);
}

// Marks outputs[k] for k from `k` to count - 1.
void mark_one_by_one(const std::uint32_t* outputs, std::size_t k, std::size_t count,
                     std::uint64_t& draws, std::uint64_t& wins) noexcept {
  for (; k < count; ++k) {
    const unsigned drawn = outputs[k] >> pocket_shift;
    draws |= static_cast<std::uint64_t>(drawn < wheel_pockets) << k;
    wins |= static_cast<std::uint64_t>(drawn >= first_simulated_win && drawn < wheel_pockets)
            << k;
  }
}

#if defined(VARNEL_CORE_SSE2)
void mark_sixteen_at_a_time(const std::uint32_t* outputs, std::size_t count,
                            std::uint64_t& draws, std::uint64_t& wins) noexcept {
  const __m128i pockets = _mm_set1_epi32(wheel_pockets);
  const __m128i below_wins = _mm_set1_epi32(first_simulated_win - 1);
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m128i draw[4];
    __m128i win[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i pocket = _mm_srli_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputs + k + 4 * i)), pocket_shift);
      draw[i] = _mm_cmplt_epi32(pocket, pockets);
      win[i] = _mm_and_si128(draw[i], _mm_cmpgt_epi32(pocket, below_wins));
    }
    // All-ones or zero lanes, packed down to one byte each, then one bit each.
    const auto bits = [](const __m128i (&lanes)[4]) {
      const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(lanes[0], lanes[1]),
                                            _mm_packs_epi32(lanes[2], lanes[3]));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes)));
    };
    draws |= bits(draw) << k;
    wins |= bits(win) << k;
  }
  mark_one_by_one(outputs, k, count, draws, wins);
}
#endif

// The outputs from `first` on tempered, then marked 64 at a time; with SSE2, the marks of
// 64 outputs all from `first` on sixteen at a time.
template <bool sixteen_at_a_time>
void temper_and_mark(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                     std::uint64_t* wins) noexcept {
  std::array<std::uint32_t, n> outputs;
  for (std::size_t i = first; i < n; ++i) {
    outputs[i] = MersenneTwister::temper(words[i]);
  }
  for (std::size_t start = 0, mark = 0; start < n; start += 64, ++mark) {
    const std::size_t count = std::min<std::size_t>(64, n - start);
    std::uint64_t drawn = 0;
    std::uint64_t won = 0;
    // Outputs before `first` are left unmarked.
    const std::size_t from = std::clamp(first, start, start + count) - start;
#if defined(VARNEL_CORE_SSE2)
    if (sixteen_at_a_time && from == 0) {
      mark_sixteen_at_a_time(outputs.data() + start, count, drawn, won);
    } else
#endif
    {
      mark_one_by_one(outputs.data() + start, from, count, drawn, won);
    }
    draws[mark] = drawn;
    wins[mark] = won;
  }
}

// The bits of `x` at the set bits of `mask`, moved down next to each other (Hacker's
// Delight, 7-4): six rounds, each moving bits by a power of two.
std::uint64_t compress(std::uint64_t x, std::uint64_t mask) noexcept {
  x &= mask;
  std::uint64_t zeros_below = ~mask << 1;  // a 1 at each bit with a 0 of `mask` right below
  for (int round = 0; round < 6; ++round) {
    // Odd counts of such zeros from each bit down: the bits that move this round.
    std::uint64_t moves = zeros_below ^ (zeros_below << 1);
    moves ^= moves << 2;
    moves ^= moves << 4;
    moves ^= moves << 8;
    moves ^= moves << 16;
    moves ^= moves << 32;
    const std::uint64_t moving_mask = moves & mask;
    mask = (mask ^ moving_mask) | (moving_mask >> (1 << round));
    const std::uint64_t moving = x & moving_mask;
    x = (x ^ moving) | (moving >> (1 << round));
    zeros_below &= ~moves;
  }
  return x;
}

}  // namespace

namespace portable {

// Word k reads the block before's words k, k + 1 and k + m, and from k = n - m on the new
// word k + m - n: in place, none of them is rewritten before it is read.
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept {
  std::size_t k = 0;
  for (; k < n - m; ++k) {
    refilled[k] = twist(words[k], words[k + 1], words[k + m]);
  }
  for (; k < n - 1; ++k) {
    refilled[k] = twist(words[k], words[k + 1], refilled[k + m - n]);
  }
  refilled[n - 1] = twist(words[n - 1], refilled[0], refilled[m - 1]);
}

void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept {
  temper_and_mark<false>(words, first, draws, wins);
}

std::size_t pack_outcomes(const std::uint64_t* draws, const std::uint64_t* wins,
                          std::uint64_t* outcomes, std::size_t at) noexcept {
  for (std::size_t i = 0; i + 1 < mark_words; ++i) {
    const std::uint64_t packed = compress(wins[i], draws[i]);
    const std::size_t shift = at % 64;
    outcomes[at / 64] |= packed << shift;
    if (shift != 0) {
      outcomes[at / 64 + 1] |= packed >> (64 - shift);
    }
    at += static_cast<std::size_t>(std::popcount(draws[i]));
  }
  return at;
}

}  // namespace portable

#if defined(VARNEL_CORE_SSE2)
namespace sse2 {

void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept {
  temper_and_mark<true>(words, first, draws, wins);
}

}  // namespace sse2
#endif

}  // namespace varnel::core
