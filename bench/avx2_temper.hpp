// The tempering of a whole block in AVX2, for the benchmark of the twister's blocks, from a
// translation unit of its own compiled for AVX2 (as core/avx2_stream.hpp): call only where
// the processor has AVX2. Declarations only.
#pragma once

#include <cstdint>

namespace varnel::bench::avx2 {

// outputs[i] = temper(words[i]) for all 624 words.
void temper(const std::uint32_t* words, std::uint32_t* outputs) noexcept;

}  // namespace varnel::bench::avx2
