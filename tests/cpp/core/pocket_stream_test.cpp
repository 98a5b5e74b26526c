#include "core/pocket_stream.hpp"

#include "tests/cpp/core/reference_draw.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>

namespace varnel::core {
namespace {

// Takes draws one at a time from the stream's chunks, as the runs do.
class Draws {
 public:
  explicit Draws(const TwisterState& state) : pockets_(state), state_(state) {}

  unsigned next() {
    while (chunk_.draws == 0) {
      chunk_ = pockets_.next_chunk();
    }
    const std::size_t output = chunk_.first + static_cast<std::size_t>(std::countr_zero(chunk_.draws));
    chunk_.draws &= chunk_.draws - 1;
    state_ = pockets_.state_before(output + 1);
    return pockets_.pocket(output);
  }

  const TwisterState& state() const { return state_; }

 private:
  PocketStream pockets_;
  PocketStream::Chunk chunk_{0, 0, 0};
  TwisterState state_;
};

TEST(PocketStream, GivesTheInterpretersRandint0To36) {
  Draws draws(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    ASSERT_EQ(draws.next(), reference::first_pockets[i]) << "draw " << i;
  }
  // Redrawn outputs are consumed as the interpreter consumes them, and no more.
  EXPECT_EQ(draws.state().index, reference::index_after_pockets);
}

// However far ahead the outputs were made, the state after a draw is the interpreter's, and
// a stream made from it goes on with the same pockets.
TEST(PocketStream, HandsBackTheStateAfterEachDraw) {
  Draws draws(reference::seeded_state());
  MersenneTwister one_by_one(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    draws.next();
    reference::draw_pocket(one_by_one);
    ASSERT_EQ(draws.state().index, one_by_one.state().index) << "draw " << i;
    ASSERT_TRUE(draws.state().words == one_by_one.state().words) << "draw " << i;
  }
  for (std::size_t taken : {1U, 36U, 37U, 38U, 359U, 360U, 361U, 1999U}) {
    Draws first(reference::seeded_state());
    for (std::size_t i = 0; i < taken; ++i) {
      first.next();
    }
    Draws resumed(first.state());
    for (std::size_t i = taken; i < std::size(reference::first_pockets); ++i) {
      ASSERT_EQ(resumed.next(), reference::first_pockets[i]) << "after " << taken << ", draw " << i;
    }
  }
}

TEST(PocketStream, StartsFromAStateInTheMiddleOfABlock) {
  MersenneTwister twister(reference::seeded_state());
  for (int i = 0; i < 500; ++i) {
    twister.next();
  }
  Draws draws(twister.state());
  MersenneTwister one_by_one(twister.state());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(draws.next(), reference::draw_pocket(one_by_one)) << "draw " << i;
    ASSERT_EQ(draws.state().index, one_by_one.state().index) << "draw " << i;
  }
}

}  // namespace
}  // namespace varnel::core
