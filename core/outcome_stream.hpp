// The draws of randint(0, highest_number) (core/pocket_draw.hpp), as the simulated runs
// take them. The runs need only whether each draw wins (first_simulated_win to
// highest_number, the numbers of the streets bet), so a block of outputs is made at a time,
// its draws marked and their outcomes packed one bit per draw: taking the next draws needs
// no branch on a redraw (27 times in 64, which a branch predictor mostly gets wrong), and a
// run can read several spins at once.
// The next block is refilled beside the current one, so that the outcomes of both follow
// each other and the current block's state stays at hand.
#pragma once

#include "core/mersenne_twister.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::core {

// Bit i of marks[i / 64] stands for output i of a block; the last entry stays 0.
inline constexpr std::size_t mark_words = TwisterState::word_count / 64 + 2;
using Marks = std::array<std::uint64_t, mark_words>;

// The outcomes of up to two blocks' draws, a bit each, and a word of 0 after them.
inline constexpr std::size_t outcome_words = 2 * mark_words;
using Outcomes = std::array<std::uint64_t, outcome_words>;

class OutcomeStream {
 public:
  // `path` must be available.
  explicit OutcomeStream(const TwisterState& state,
                         StreamPath path = chosen_stream_path()) noexcept;

  // Drops the draws held before `kept` and puts the next block's after the rest: at the
  // first call the rest of the generator's current block, then each next block. The draws
  // from `kept` on must all be the latest block's (`kept` at least latest_block()).
  // Returns how many draws are held.
  std::size_t next_block(std::size_t kept) noexcept;

  // Where the latest block's draws begin among those held.
  std::size_t latest_block() const noexcept { return latest_first_; }

  // The outcomes of the draws held from `draw` on, that draw's in bit 0; 0 past the last.
  // `draw` is at most the count held.
  std::uint64_t outcomes_from(std::size_t draw) const noexcept {
    const std::size_t word = draw / 64;
    const std::size_t shift = draw % 64;
    // Two shifts, exact for every `shift`: x << (64 - shift) from 1 to 63, and 0 at 0, where
    // a single shift by 64 would be undefined.
    return (outcomes_[word] >> shift) | ((outcomes_[word + 1] << 1) << (63 - shift));
  }

  // The generator's state once the first `taken` draws held have been consumed, as the
  // interpreter would hold it. At least one draw of the latest block or of the one before
  // must have been consumed in all.
  TwisterState state_after(std::size_t taken) const noexcept;

 private:
  // The marks of block `block`'s outputs from `first` on.
  void mark_block(std::size_t block, std::size_t first) noexcept;

  std::array<TwisterState, 2> blocks_;  // the latest block and the one before, by turns
  std::array<Marks, 2> draws_{};
  Marks wins_{};
  Outcomes outcomes_{};
  StreamKernels kernels_;
  std::size_t latest_ = 0;        // which of blocks_
  std::size_t held_ = 0;          // draws held
  std::size_t latest_first_ = 0;  // the first held of the latest block
  std::size_t earlier_taken_ = 0;  // of the block before, its draws dropped
  bool started_ = false;
};

}  // namespace varnel::core
