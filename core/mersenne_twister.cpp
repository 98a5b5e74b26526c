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

void MersenneTwister::refill() noexcept {
  state_.index = 0;
#if defined(VARNEL_CORE_AVX512)
  if (path_ == StreamPath::avx512) {
    avx512::refill(state_.words.data());
    return;
  }
#endif
#if defined(VARNEL_CORE_AVX2)
  if (path_ == StreamPath::avx2) {
    avx2::refill(state_.words.data());
    return;
  }
#endif
  auto& mt = state_.words;
  std::size_t k = 0;
  for (; k < n - m; ++k) {
    mt[k] = twist(mt[k], mt[k + 1], mt[k + m]);
  }
  for (; k < n - 1; ++k) {
    mt[k] = twist(mt[k], mt[k + 1], mt[k + m - n]);
  }
  mt[n - 1] = twist(mt[n - 1], mt[0], mt[m - 1]);
}

std::size_t MersenneTwister::take_rest_of_block(
    std::array<std::uint32_t, TwisterState::word_count>& outputs) noexcept {
  const std::size_t first = take_rest_of_words();
#if defined(VARNEL_CORE_AVX2)
  // A processor with AVX-512 has AVX2 as well.
  if (path_ == StreamPath::avx2 || path_ == StreamPath::avx512) {
    avx2::temper(state_.words.data(), outputs.data(), first);
    return first;
  }
#endif
  for (std::size_t i = first; i < n; ++i) {
    outputs[i] = temper(state_.words[i]);
  }
  return first;
}

}  // namespace varnel::core
