// random.randint(0, 36) as CPython 3.12 draws it: randrange(0, 37) -> _randbelow(37) ->
// getrandbits(6), that is the top 6 bits of one 32-bit output, drawn again while >= 37.
// The runs need only whether each draw wins (4 to 36, the numbers of the eleven streets
// bet), so a block of outputs is made at a time, its draws marked and their outcomes packed
// one bit per draw: taking the next draws needs no branch on a redraw (27 times in 64,
// which a branch predictor mostly gets wrong), and a run can read several spins at once.
#pragma once

#include "core/mersenne_twister.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnel::core {

// Bit i of marks[i / 64] stands for output i of a block; the last entry stays 0.
inline constexpr std::size_t mark_words = TwisterState::word_count / 64 + 2;
using Marks = std::array<std::uint64_t, mark_words>;

// Packs the outcomes of the draws in order, one bit each (1 for a win): wins taken at the
// bits of draws, as PEXT would. Returns how many there are. The rest of `outcomes` is 0.
std::size_t pack_outcomes(const Marks& draws, const Marks& wins, Marks& outcomes) noexcept;

class OutcomeStream {
 public:
  // `path` must be available.
  explicit OutcomeStream(const TwisterState& state,
                         StreamPath path = chosen_stream_path()) noexcept;

  // Moves on to the next block's draws: at the first call the rest of the generator's
  // current block, then each next block. Returns how many draws the block holds.
  std::size_t next_block() noexcept;

  // The outcomes of the block's draws from `draw` on, that draw's in bit 0; 0 past the
  // block's last draw. `draw` is at most the block's count.
  std::uint64_t outcomes_from(std::size_t draw) const noexcept {
    const std::size_t word = draw / 64;
    const std::size_t shift = draw % 64;
    return (outcomes_[word] >> shift) | ((outcomes_[word + 1] << 1) << (63 - shift));
  }

  // The generator's state once the block's first `taken` draws (at least one) have been
  // consumed, as the interpreter would hold it.
  TwisterState state_after(std::size_t taken) const noexcept;

 private:
  void mark_block(std::size_t first) noexcept;

  MersenneTwister twister_;
  bool packs_with_pext_;
  Marks draws_{};
  Marks wins_{};
  Marks outcomes_{};
};

}  // namespace varnel::core
