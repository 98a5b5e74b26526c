// Compiled with AVX2 enabled (see CMakeLists.txt); includes nothing but the intrinsics and
// its own declarations, as core/avx2_stream.cpp.
#include "bench/avx2_temper.hpp"

#include <immintrin.h>

#include <cstddef>

namespace varnel::bench::avx2 {

void temper(const std::uint32_t* words, std::uint32_t* outputs) noexcept {
  constexpr std::size_t n = 624;  // eight at a time, with nothing left over
  const __m256i b = _mm256_set1_epi32(static_cast<int>(0x9d2c5680U));
  const __m256i c = _mm256_set1_epi32(static_cast<int>(0xefc60000U));
  for (std::size_t i = 0; i < n; i += 8) {
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), b));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), c));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outputs + i), y);
  }
}

}  // namespace varnel::bench::avx2
