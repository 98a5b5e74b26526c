// Compiled with BMI2 and POPCNT enabled (see CMakeLists.txt); includes nothing but the
// intrinsics and its own declarations, as avx2_stream.cpp.
#include "core/pext_pack.hpp"

#include <immintrin.h>

namespace varnel::core::bmi2 {

namespace {
constexpr std::size_t mark_words = 624 / 64 + 2;
}

std::size_t pack_outcomes(const std::uint64_t* draws, const std::uint64_t* wins,
                          std::uint64_t* outcomes, std::size_t at) noexcept {
  for (std::size_t i = 0; i + 1 < mark_words; ++i) {
    const std::uint64_t packed = _pext_u64(wins[i], draws[i]);
    const std::size_t shift = at % 64;
    outcomes[at / 64] |= packed << shift;
    // Shifted by two steps, so that a shift of 0 moves nothing in.
    outcomes[at / 64 + 1] |= (packed >> 1) >> (63 - shift);
    at += static_cast<std::size_t>(_mm_popcnt_u64(draws[i]));
  }
  return at;
}

}  // namespace varnel::core::bmi2
