// random.randint(0, 36) as CPython 3.12 draws it: randrange(0, 37) -> _randbelow(37) ->
// getrandbits(6), that is the top 6 bits of one 32-bit output, drawn again while >= 37.
// The outputs are made a block at a time and marked 64 to a mask, a bit for each output
// that is a draw, so that taking the next draw needs no branch on a redraw (27 times in 64,
// which a branch predictor mostly gets wrong).
#pragma once

#include "strategy/analysis/engine/mersenne_twister.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::engine {

class PocketStream {
 public:
  // Up to 64 consecutive outputs: bit k stands for output first + k.
  struct Chunk {
    std::uint64_t draws;  // the outputs that are draws
    std::uint64_t wins;   // the draws of 4 to 36, the numbers of the eleven streets bet
    std::size_t first;
  };

  explicit PocketStream(const TwisterState& state) noexcept : twister_(state) {}

  // The outputs after the last chunk, up to the end of the generator's block (then the
  // next block's).
  Chunk next_chunk() noexcept;

  // The pocket that a draw at an output of the latest chunk's block gives.
  unsigned pocket(std::size_t output) const noexcept { return outputs_[output] >> 26; }

  // The generator's state once the outputs before `next_output` (of the latest chunk's
  // block) have been consumed, as the interpreter would hold it.
  TwisterState state_before(std::size_t next_output) const noexcept {
    TwisterState state = twister_.state();
    state.index = next_output;
    return state;
  }

 private:
  MersenneTwister twister_;
  std::array<std::uint32_t, TwisterState::word_count> outputs_{};
  std::size_t next_ = TwisterState::word_count;  // first output not yet in a chunk
};

}  // namespace varnel::engine
