#include "core/outcome_stream.hpp"

#include <algorithm>
#include <bit>

namespace varnel::core {

OutcomeStream::OutcomeStream(const TwisterState& state, StreamPath path) noexcept
    : blocks_{state, state}, kernels_(stream_implementation(path).kernels_here()) {}

void OutcomeStream::mark_block(std::size_t block, std::size_t first) noexcept {
  Marks& draw_marks = draws_[block];
  kernels_.mark(blocks_[block].words.data(), first, draw_marks.data(), wins_.data());
  // The outputs before `first` were taken already.
  for (std::size_t mark = 0; mark * 64 < first; ++mark) {
    const std::size_t below = std::min<std::size_t>(64, first - mark * 64);
    const std::uint64_t kept = below == 64 ? 0 : ~std::uint64_t{0} << below;
    draw_marks[mark] &= kept;
    wins_[mark] &= kept;
  }
}

std::size_t OutcomeStream::next_block(std::size_t kept) noexcept {
  std::size_t first = 0;
  if (!started_ && blocks_[0].index < TwisterState::word_count) {
    // The generator stands inside its block: the rest of it first.
    first = blocks_[0].index;
  } else {
    const std::size_t next = 1 - latest_;
    kernels_.refill(blocks_[latest_].words.data(), blocks_[next].words.data());
    blocks_[next].index = TwisterState::word_count;
    earlier_taken_ = started_ ? kept - latest_first_ : 0;
    latest_ = next;
  }
  started_ = true;
  mark_block(latest_, first);
  // The draws kept move down to the start.
  const std::size_t tail = held_ - kept;
  Outcomes moved{};
  for (std::size_t word = 0; word * 64 < tail; ++word) {
    moved[word] = outcomes_from(kept + 64 * word);
  }
  outcomes_ = moved;
  latest_first_ = tail;
  held_ = kernels_.pack(draws_[latest_].data(), wins_.data(), outcomes_.data(), tail);
  return held_;
}

TwisterState OutcomeStream::state_after(std::size_t taken) const noexcept {
  // The block of the last draw consumed, and which of its marked draws that was.
  const bool in_latest = taken > latest_first_;
  const std::size_t block = in_latest ? latest_ : 1 - latest_;
  const std::size_t draw = in_latest ? taken - latest_first_ : earlier_taken_ + taken;
  const Marks& marks = draws_[block];
  std::size_t mark = 0;
  std::size_t before = 0;  // draws in the marks before `mark`
  while (before + static_cast<std::size_t>(std::popcount(marks[mark])) < draw) {
    before += static_cast<std::size_t>(std::popcount(marks[mark]));
    ++mark;
  }
  std::uint64_t draws = marks[mark];
  for (std::size_t i = before + 1; i < draw; ++i) {
    draws &= draws - 1;
  }
  TwisterState state = blocks_[block];
  state.index = mark * 64 + static_cast<std::size_t>(std::countr_zero(draws)) + 1;
  return state;
}

}  // namespace varnel::core
