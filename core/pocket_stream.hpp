// random.randint(0, 36) as CPython 3.12 draws it: randrange(0, 37) -> _randbelow(37) ->
// getrandbits(6), that is the top 6 bits of one 32-bit output, drawn again while >= 37.
// The outputs are made a block at a time and marked, a bit for each output that is a draw,
// so that taking the next draw needs no branch on a redraw (27 times in 64, which a branch
// predictor mostly gets wrong).
#pragma once

#include "core/mersenne_twister.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::core {

class PocketStream {
 public:
  // Up to 64 consecutive outputs: bit k stands for output first + k.
  struct Chunk {
    std::uint64_t draws;  // the outputs that are draws
    std::uint64_t wins;   // the draws of 4 to 36, the numbers of the eleven streets bet
    std::size_t first;
  };

  // `path` must be available.
  explicit PocketStream(const TwisterState& state,
                        StreamPath path = chosen_stream_path()) noexcept
      : twister_(state, path) {}

  // The outputs after the last chunk, up to the end of the generator's block (then the
  // next block's).
  Chunk next_chunk() noexcept;

  // The pocket that a draw at an output of the latest chunk's block gives.
  unsigned pocket(std::size_t output) const noexcept {
    return MersenneTwister::temper(twister_.state().words[output]) >> 26;
  }

  // The generator's state once the outputs before `next_output` (of the latest chunk's
  // block) have been consumed, as the interpreter would hold it.
  TwisterState state_before(std::size_t next_output) const noexcept {
    TwisterState state = twister_.state();
    state.index = next_output;
    return state;
  }

 private:
  // The marks of every output of the current block, bit i % 64 of [i / 64], for the
  // outputs from `first` on at least; the last entry stays 0, past the block's end.
  static constexpr std::size_t mark_words = TwisterState::word_count / 64 + 2;
  using Marks = std::array<std::uint64_t, mark_words>;

  void mark_block() noexcept;

  MersenneTwister twister_;
  Marks draws_{};
  Marks wins_{};
  std::size_t next_ = TwisterState::word_count;  // first output not yet in a chunk
};

}  // namespace varnel::core
