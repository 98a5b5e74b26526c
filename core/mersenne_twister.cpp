#include "core/mersenne_twister.hpp"

#if defined(VARNEL_CORE_AVX2)
#include "core/avx2_stream.hpp"
#endif
#if defined(VARNEL_CORE_AVX512)
#include "core/avx512_stream.hpp"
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

}  // namespace

void refill_words(const TwisterWords& words, TwisterWords& refilled, StreamPath path) noexcept {
#if defined(VARNEL_CORE_AVX512)
  if (path == StreamPath::avx512) {
    avx512::refill(words.data(), refilled.data());
    return;
  }
#endif
#if defined(VARNEL_CORE_AVX2)
  if (path == StreamPath::avx2) {
    avx2::refill(words.data(), refilled.data());
    return;
  }
#endif
  // Word k reads the block before's words k, k + 1 and k + m, and from k = n - m on the
  // new word k + m - n: in place, none of them is rewritten before it is read.
  std::size_t k = 0;
  for (; k < n - m; ++k) {
    refilled[k] = twist(words[k], words[k + 1], words[k + m]);
  }
  for (; k < n - 1; ++k) {
    refilled[k] = twist(words[k], words[k + 1], refilled[k + m - n]);
  }
  refilled[n - 1] = twist(words[n - 1], refilled[0], refilled[m - 1]);
}

void MersenneTwister::refill() noexcept {
  state_.index = 0;
  refill_words(state_.words, state_.words, path_);
}

}  // namespace varnel::core
