// The stream's kernels in AVX-512, from a translation unit of its own compiled for it: call
// only where the avx512 path is available. Declarations only, as in avx2_stream.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel::core::avx512 {

// As avx2::refill.
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept;

// As avx2::mark_block.
void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept;

}  // namespace varnel::core::avx512
