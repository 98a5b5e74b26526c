#include "core/outcome_stream.hpp"

#include "core/pocket_draw.hpp"

#include <algorithm>
#include <bit>

// SSE2, where the target has it (every x86-64), marks sixteen outputs at a time.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VARNEL_CORE_SSE2 1
#endif
#if defined(VARNEL_CORE_AVX2)
#include "core/avx2_stream.hpp"
#include "core/pext_pack.hpp"
#endif
#if defined(VARNEL_CORE_AVX512)
#include "core/avx512_stream.hpp"
#endif

namespace varnel::core {

namespace {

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

#ifdef VARNEL_CORE_SSE2
void mark_sse2(const std::uint32_t* outputs, std::size_t count, std::uint64_t& draws,
               std::uint64_t& wins) noexcept {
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

std::size_t pack_outcomes(const Marks& draws, const Marks& wins, Outcomes& outcomes,
                          std::size_t at) noexcept {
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

OutcomeStream::OutcomeStream(const TwisterState& state, StreamPath path) noexcept
    : blocks_{state, state},
      path_(path),
      packs_with_pext_(path == StreamPath::avx512 ||
                       (path == StreamPath::avx2 && processor_runs_fast_pext())) {}

void OutcomeStream::mark_block(std::size_t block, std::size_t first) noexcept {
  constexpr std::size_t n = TwisterState::word_count;
  const std::uint32_t* words = blocks_[block].words.data();
  Marks& draw_marks = draws_[block];
  switch (path_) {
#if defined(VARNEL_CORE_AVX512)
    case StreamPath::avx512:
      avx512::mark_block(words, draw_marks.data(), wins_.data());
      break;
#endif
#if defined(VARNEL_CORE_AVX2)
    case StreamPath::avx2:
      avx2::mark_block(words, draw_marks.data(), wins_.data());
      break;
#endif
    default: {
      std::array<std::uint32_t, n> outputs;
      for (std::size_t i = first; i < n; ++i) {
        outputs[i] = MersenneTwister::temper(words[i]);
      }
      for (std::size_t start = 0, mark = 0; start < n; start += 64, ++mark) {
        const std::size_t count = std::min<std::size_t>(64, n - start);
        std::uint64_t draws = 0;
        std::uint64_t wins = 0;
        // Outputs before `first` are left unmarked.
        const std::size_t from = std::clamp(first, start, start + count) - start;
#ifdef VARNEL_CORE_SSE2
        if (path_ == StreamPath::sse2 && from == 0) {
          mark_sse2(outputs.data() + start, count, draws, wins);
        } else
#endif
        {
          mark_one_by_one(outputs.data() + start, from, count, draws, wins);
        }
        draw_marks[mark] = draws;
        wins_[mark] = wins;
      }
      return;
    }
  }
  // The vector paths mark the whole block: the outputs before `first` were taken already.
  for (std::size_t mark = 0; mark * 64 < first; ++mark) {
    const std::size_t below = std::min<std::size_t>(64, first - mark * 64);
    const std::uint64_t kept = below == 64 ? 0 : ~std::uint64_t{0} << below;
    draw_marks[mark] &= kept;
    wins_[mark] &= kept;
  }
}

std::size_t OutcomeStream::next_block(std::size_t kept) noexcept {
  std::size_t first = 0;
  if (!started_ && blocks_[0].index < TwisterState::word_count) {
    // The generator stands inside its block: the rest of it first.
    first = blocks_[0].index;
  } else {
    const std::size_t next = 1 - latest_;
    refill_words(blocks_[latest_].words, blocks_[next].words, path_);
    blocks_[next].index = TwisterState::word_count;
    earlier_taken_ = started_ ? kept - latest_first_ : 0;
    latest_ = next;
  }
  started_ = true;
  mark_block(latest_, first);
  // The draws kept move down to the start.
  const std::size_t tail = held_ - kept;
  Outcomes moved{};
  for (std::size_t word = 0; word * 64 < tail; ++word) {
    moved[word] = outcomes_from(kept + 64 * word);
  }
  outcomes_ = moved;
  latest_first_ = tail;
#if defined(VARNEL_CORE_AVX2)
  if (packs_with_pext_) {
    held_ = bmi2::pack_outcomes(draws_[latest_].data(), wins_.data(), outcomes_.data(), tail);
    return held_;
  }
#endif
  held_ = pack_outcomes(draws_[latest_], wins_, outcomes_, tail);
  return held_;
}

TwisterState OutcomeStream::state_after(std::size_t taken) const noexcept {
  // The block of the last draw consumed, and which of its marked draws that was.
  const bool in_latest = taken > latest_first_;
  const std::size_t block = in_latest ? latest_ : 1 - latest_;
  const std::size_t draw = in_latest ? taken - latest_first_ : earlier_taken_ + taken;
  const Marks& marks = draws_[block];
  std::size_t mark = 0;
  std::size_t before = 0;  // draws in the marks before `mark`
  while (before + static_cast<std::size_t>(std::popcount(marks[mark])) < draw) {
    before += static_cast<std::size_t>(std::popcount(marks[mark]));
    ++mark;
  }
  std::uint64_t draws = marks[mark];
  for (std::size_t i = before + 1; i < draw; ++i) {
    draws &= draws - 1;
  }
  TwisterState state = blocks_[block];
  state.index = mark * 64 + static_cast<std::size_t>(std::countr_zero(draws)) + 1;
  return state;
}

}  // namespace varnel::core
