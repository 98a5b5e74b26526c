#include "strategy/analysis/engine/pocket_stream.hpp"

#include <algorithm>

// SSE2, where the target has it (every x86-64), sorts sixteen outputs at a time; the plain
// loop does the rest, and everything elsewhere.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VARNEL_ENGINE_SSE2 1
#endif

namespace varnel::engine {

PocketStream::Chunk PocketStream::next_chunk() noexcept {
  if (next_ == TwisterState::word_count) {
    next_ = twister_.take_rest_of_block(outputs_);
  }
  const std::size_t first = next_;
  const std::size_t count = std::min<std::size_t>(64, TwisterState::word_count - first);
  const std::uint32_t* outputs = outputs_.data() + first;
  std::uint64_t draws = 0;
  std::uint64_t wins = 0;
  std::size_t k = 0;
#ifdef VARNEL_ENGINE_SSE2
  const __m128i thirty_seven = _mm_set1_epi32(37);
  const __m128i three = _mm_set1_epi32(3);
  for (; k + 16 <= count; k += 16) {
    __m128i draw[4];
    __m128i win[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i pocket = _mm_srli_epi32(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputs + k + 4 * i)), 26);
      draw[i] = _mm_cmplt_epi32(pocket, thirty_seven);
      win[i] = _mm_and_si128(draw[i], _mm_cmpgt_epi32(pocket, three));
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
#endif
  for (; k < count; ++k) {
    const unsigned drawn = pocket(first + k);
    draws |= static_cast<std::uint64_t>(drawn < 37) << k;
    wins |= static_cast<std::uint64_t>(drawn >= 4 && drawn < 37) << k;
  }
  next_ += count;
  return {draws, wins, first};
}

}  // namespace varnel::engine
