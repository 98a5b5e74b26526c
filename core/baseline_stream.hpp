// The stream's kernels (StreamKernels, core/stream_path.hpp) compiled for the build's target:
// portable C++, and the SSE2 marking where the target always has SSE2 (every x86-64 build).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define VARNEL_CORE_SSE2 1
#endif

namespace varnel::core {

namespace portable {
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept;
void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept;
// With a shift-and-mask compress in place of PEXT.
std::size_t pack_outcomes(const std::uint64_t* draws, const std::uint64_t* wins,
                          std::uint64_t* outcomes, std::size_t at) noexcept;
}  // namespace portable

#if defined(VARNEL_CORE_SSE2)
namespace sse2 {
// Sixteen outputs at a time.
void mark_block(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                std::uint64_t* wins) noexcept;
}  // namespace sse2
#endif

}  // namespace varnel::core
