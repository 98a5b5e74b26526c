// The stream's kernels (StreamKernels, core/stream_path.hpp) in AVX2, from a translation
// unit of its own compiled for AVX2: call only where the avx2 path is available. The rest
// of the build stays on the target's baseline, and this header holds declarations only, so
// that no inline code is compiled both ways.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel::core::avx2 {

// The interpreter's refill of all 624 words, from `words` into `refilled` (the same array,
// or one apart from it).
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept;

// The marks of the outputs temper(words[i]), as StreamKernels::Mark: all 624 of them,
// those before `first` as well.
void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept;

}  // namespace varnel::core::avx2
