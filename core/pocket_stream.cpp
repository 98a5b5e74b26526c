/*
 * Turns the generator's outputs into 64-bit masks, one bit per output: whether it is a draw, and
 * whether that draw wins. Once a block is used up, next_chunk takes the rest of the twister's
 * words, has mark_block mark them, and then hands the marks out in windows of up to 64. The
 * twister's own index stands at the block's end from then on, so only next_ tells how far the
 * chunks have got.
 */
#include "core/pocket_stream.hpp"

#include <algorithm>

// SSE2, where the target has it (every x86-64), marks sixteen outputs at a time.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VARNEL_CORE_SSE2 1
#endif
#if defined(VARNEL_CORE_AVX2)
#include "core/avx2_stream.hpp"
#endif

namespace varnel::core {

namespace {

// Marks outputs[k] for k from `k` to count - 1.
void mark_one_by_one(const std::uint32_t* outputs, std::size_t k, std::size_t count,
                     std::uint64_t& draws, std::uint64_t& wins) noexcept {
  for (; k < count; ++k) {
    const unsigned drawn = outputs[k] >> 26;
    draws |= static_cast<std::uint64_t>(drawn < 37) << k;
    // 0 to 3 set only the draw bit, 37 to 63 neither: 0x94000000 >> 26 is 37, a redraw.
    wins |= static_cast<std::uint64_t>(drawn >= 4 && drawn < 37) << k;
  }
}

#ifdef VARNEL_CORE_SSE2
void mark_sse2(const std::uint32_t* outputs, std::size_t count, std::uint64_t& draws,
               std::uint64_t& wins) noexcept {
  const __m128i thirty_seven = _mm_set1_epi32(37);
  const __m128i three = _mm_set1_epi32(3);
  std::size_t k = 0;
  // The last group of a block has 624 - 576 = 48 outputs, three full rounds, which leaves nothing
  // for the loop after.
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
      // Signed saturation keeps -1 and 0 as they are, and the lanes stay in order, so bit i
      // belongs to output k + i.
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

}  // namespace

void PocketStream::mark_block() noexcept {
  constexpr std::size_t n = TwisterState::word_count;
  const std::uint32_t* words = twister_.state().words.data();
#if defined(VARNEL_CORE_AVX2)
  if (twister_.path() == StreamPath::avx2) {
    avx2::mark_block(words, draws_.data(), wins_.data());
    return;
  }
#endif
  std::array<std::uint32_t, n> outputs;
  // Outputs already consumed are marked too; next_chunk starts at next_ and shifts them out.
  for (std::size_t i = 0; i < n; ++i) {
    outputs[i] = MersenneTwister::temper(words[i]);
  }
  for (std::size_t first = 0, mark = 0; first < n; first += 64, ++mark) {
    const std::size_t count = std::min<std::size_t>(64, n - first);
    std::uint64_t draws = 0;
    std::uint64_t wins = 0;
#ifdef VARNEL_CORE_SSE2
    if (twister_.path() == StreamPath::sse2) {
      mark_sse2(outputs.data() + first, count, draws, wins);
    } else
#endif
    {
      mark_one_by_one(outputs.data() + first, 0, count, draws, wins);
    }
    draws_[mark] = draws;
    wins_[mark] = wins;
  }
}

PocketStream::Chunk PocketStream::next_chunk() noexcept {
  if (next_ == TwisterState::word_count) {
    next_ = twister_.take_rest_of_words();
    mark_block();
  }
  const std::size_t first = next_;
  const std::size_t mark = first / 64;
  const std::size_t shift = first % 64;
  // The 64 marks from `first` on; those past the block's end are 0.
  std::uint64_t draws = draws_[mark] >> shift;
  std::uint64_t wins = wins_[mark] >> shift;
  // Shifting a 64-bit value by 64 is undefined, so an aligned window must skip this. Starting at
  // 600, mark is 9 and shift 24: 24 outputs remain and the entry after adds zeros.
  if (shift != 0) {
    draws |= draws_[mark + 1] << (64 - shift);
    wins |= wins_[mark + 1] << (64 - shift);
  }
  // Stops exactly at 624, which the test for a new block relies on.
  next_ += std::min<std::size_t>(64, TwisterState::word_count - first);
  return {draws, wins, first};
}

}  // namespace varnel::core
