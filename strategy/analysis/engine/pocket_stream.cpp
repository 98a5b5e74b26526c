#include "strategy/analysis/engine/pocket_stream.hpp"

#include <algorithm>

namespace varnel::engine {

PocketStream::Chunk PocketStream::next_chunk() noexcept {
  if (next_ == TwisterState::word_count) {
    next_ = twister_.take_rest_of_block(outputs_);
  }
  const std::size_t first = next_;
  const std::size_t count = std::min<std::size_t>(64, TwisterState::word_count - first);
  // A byte per output first (a loop compilers vectorize), then eight bytes gathered into
  // eight bits by one multiplication: byte k of `bytes`, 0 or 1, lands on bit 56 + k.
  std::array<std::uint8_t, 64> is_draw{};
  for (std::size_t k = 0; k < count; ++k) {
    is_draw[k] = pocket(first + k) < 37 ? 1 : 0;
  }
  std::uint64_t draws = 0;
  for (std::size_t group = 0; group < 8; ++group) {
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      bytes |= static_cast<std::uint64_t>(is_draw[8 * group + k]) << (8 * k);
    }
    draws |= ((bytes * 0x0102040810204080U) >> 56) << (8 * group);
  }
  next_ += count;
  return {draws, first};
}

}  // namespace varnel::engine
