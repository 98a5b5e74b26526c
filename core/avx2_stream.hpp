// The stream's block work in AVX2, from a translation unit of its own compiled for AVX2:
// call only where stream_path_available(StreamPath::avx2). The rest of the build stays on
// the target's baseline, and this header holds declarations only, so that no inline code
// is compiled both ways.
#pragma once

#include <cstdint>

namespace varnel::core::avx2 {

// The interpreter's refill of all 624 words, from `words` into `refilled` (the same array,
// or one apart from it).
void refill(const std::uint32_t* words, std::uint32_t* refilled) noexcept;

// The marks of all 624 outputs temper(words[i]): bit i % 64 of draws[i / 64] when the
// output's pocket (core/pocket_draw.hpp) is drawn, below wheel_pockets, and of wins[i / 64]
// when it is also first_simulated_win or more; entries 0 to 9.
void mark_block(const std::uint32_t* words, std::uint64_t* draws, std::uint64_t* wins) noexcept;

}  // namespace varnel::core::avx2
