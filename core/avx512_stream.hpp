// The stream's block work in AVX-512, from a translation unit of its own compiled for it:
// call only where stream_path_available(StreamPath::avx512). Declarations only, as in
// avx2_stream.hpp.
#pragma once

#include <cstdint>

namespace varnel::core::avx512 {

// As avx2::refill.
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept;

// As avx2::mark_block.
void mark_block(const std::uint32_t* words, std::uint64_t* draws, std::uint64_t* wins) noexcept;

}  // namespace varnel::core::avx512
