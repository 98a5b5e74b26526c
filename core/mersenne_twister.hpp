// The Mersenne Twister MT19937 exactly as the interpreter's _random module runs it: same
// refill, same tempering, so a state taken from random.getstate() continues the
// interpreter's own stream word for word. Seeding stays with the interpreter.
#pragma once

#include "core/stream_path.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::core {

// The generator's state in the layout of random.getstate()[1]: 624 words, then the index of
// the next word to temper (624 when a refill is due, as right after seeding).
struct TwisterState {
  static constexpr std::size_t word_count = 624;
  std::array<std::uint32_t, word_count> words;
  std::size_t index;
};

using TwisterWords = std::array<std::uint32_t, TwisterState::word_count>;

// The interpreter's refill of all 624 words, from `words` into `refilled` (the same array,
// or one apart from it). `path` must be available.
void refill_words(const TwisterWords& words, TwisterWords& refilled, StreamPath path) noexcept;

class MersenneTwister {
 public:
  // The index must be at most word_count. `path` must be available.
  explicit MersenneTwister(const TwisterState& state,
                           StreamPath path = chosen_stream_path()) noexcept
      : state_(state), path_(path) {}

  const TwisterState& state() const noexcept { return state_; }
  StreamPath path() const noexcept { return path_; }

  // The next 32-bit output, as genrand_uint32() of _random gives it.
  std::uint32_t next() noexcept {
    if (state_.index >= TwisterState::word_count) {
      refill();
    }
    return temper(state_.words[state_.index++]);
  }

  // A word's output.
  static std::uint32_t temper(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
  }

 private:
  // Regenerates all 624 words and starts again at the first.
  void refill() noexcept;

  TwisterState state_;
  StreamPath path_;
};

}  // namespace varnel::core
