#include "core/outcome_stream.hpp"

#include "tests/cpp/core/reference_draw.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace varnel::core {
namespace {

// Takes draws one at a time from the stream, as the runs do: the next block added once no
// more than `lead` draws are left, but only after a draw of the latest block.
class TakenOne {
 public:
  explicit TakenOne(const TwisterState& state, std::size_t lead = 0,
                    StreamPath path = chosen_stream_path())
      : stream_(state, path), lead_(lead), state_(state) {}

  bool next_wins() {
    while (taken_ == held_ ||
           (held_ - taken_ <= lead_ && taken_ > stream_.latest_block())) {
      held_ = stream_.next_block(taken_);
      taken_ = 0;
      // The state does not move on with the blocks, only with the draws.
      if (taken_in_all_ != 0) {
        EXPECT_EQ(stream_.state_after(0).index, state_.index);
        EXPECT_TRUE(stream_.state_after(0).words == state_.words);
      }
    }
    const bool win = (stream_.outcomes_from(taken_) & 1) != 0;
    ++taken_;
    ++taken_in_all_;
    state_ = stream_.state_after(taken_);
    return win;
  }

  const TwisterState& state() const { return state_; }

 private:
  OutcomeStream stream_;
  std::size_t lead_;
  std::size_t held_ = 0;
  std::size_t taken_ = 0;
  std::size_t taken_in_all_ = 0;
  TwisterState state_;
};

TEST(OutcomeStream, GivesTheInterpretersRandint0To36) {
  TakenOne outcomes(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    ASSERT_EQ(outcomes.next_wins(), reference::first_pockets[i] >= 4) << "draw " << i;
  }
  // Redrawn outputs are consumed as the interpreter consumes them, and no more.
  EXPECT_EQ(outcomes.state().index, reference::index_after_pockets);
}

// However far ahead the outputs were made, the state after a draw is the interpreter's, and
// a stream made from it goes on with the same outcomes.
TEST(OutcomeStream, HandsBackTheStateAfterEachDraw) {
  TakenOne outcomes(reference::seeded_state());
  MersenneTwister one_by_one(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    outcomes.next_wins();
    reference::draw_pocket(one_by_one);
    ASSERT_EQ(outcomes.state().index, one_by_one.state().index) << "draw " << i;
    ASSERT_TRUE(outcomes.state().words == one_by_one.state().words) << "draw " << i;
  }
  for (std::size_t taken : {1U, 36U, 37U, 38U, 359U, 360U, 361U, 1999U}) {
    TakenOne first(reference::seeded_state());
    for (std::size_t i = 0; i < taken; ++i) {
      first.next_wins();
    }
    TakenOne resumed(first.state());
    for (std::size_t i = taken; i < std::size(reference::first_pockets); ++i) {
      ASSERT_EQ(resumed.next_wins(), reference::first_pockets[i] >= 4)
          << "after " << taken << ", draw " << i;
    }
  }
}

// With the next block added while draws of the current one are left, the outcomes run on
// across the two, and the state after each draw is the interpreter's.
TEST(OutcomeStream, AddsTheNextBlockAfterTheDrawsLeft) {
  for (std::size_t lead : {1U, 7U, 8U, 63U, 64U, 300U}) {
    MersenneTwister twister(reference::seeded_state());
    for (std::size_t i = 0; i < lead; ++i) {
      twister.next();  // a start inside a block, a different one for each lead
    }
    TakenOne outcomes(twister.state(), lead);
    MersenneTwister one_by_one(twister.state());
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(outcomes.next_wins(), reference::draw_pocket(one_by_one) >= 4)
          << "lead " << lead << ", draw " << i;
      ASSERT_EQ(outcomes.state().index, one_by_one.state().index)
          << "lead " << lead << ", draw " << i;
      ASSERT_TRUE(outcomes.state().words == one_by_one.state().words)
          << "lead " << lead << ", draw " << i;
    }
  }
}

TEST(OutcomeStream, StartsFromAStateInTheMiddleOfABlock) {
  MersenneTwister twister(reference::seeded_state());
  for (int i = 0; i < 500; ++i) {
    twister.next();
  }
  TakenOne outcomes(twister.state());
  MersenneTwister one_by_one(twister.state());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(outcomes.next_wins(), reference::draw_pocket(one_by_one) >= 4) << "draw " << i;
    ASSERT_EQ(outcomes.state().index, one_by_one.state().index) << "draw " << i;
  }
}

}  // namespace
}  // namespace varnel::core
