#include "core/outcome_stream.hpp"

#include "tests/cpp/core/reference_draw.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <random>

namespace varnel::core {
namespace {

// Takes draws one at a time from the stream's blocks, as the runs do.
class Outcomes {
 public:
  explicit Outcomes(const TwisterState& state, StreamPath path = chosen_stream_path())
      : stream_(state, path), state_(state) {}

  bool next_wins() {
    while (taken_ == count_) {
      count_ = stream_.next_block();
      taken_ = 0;
    }
    const bool win = (stream_.outcomes_from(taken_) & 1) != 0;
    ++taken_;
    state_ = stream_.state_after(taken_);
    return win;
  }

  const TwisterState& state() const { return state_; }

 private:
  OutcomeStream stream_;
  std::size_t count_ = 0;
  std::size_t taken_ = 0;
  TwisterState state_;
};

TEST(OutcomeStream, GivesTheInterpretersRandint0To36) {
  Outcomes outcomes(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    ASSERT_EQ(outcomes.next_wins(), reference::first_pockets[i] >= 4) << "draw " << i;
  }
  // Redrawn outputs are consumed as the interpreter consumes them, and no more.
  EXPECT_EQ(outcomes.state().index, reference::index_after_pockets);
}

// However far ahead the outputs were made, the state after a draw is the interpreter's, and
// a stream made from it goes on with the same outcomes.
TEST(OutcomeStream, HandsBackTheStateAfterEachDraw) {
  Outcomes outcomes(reference::seeded_state());
  MersenneTwister one_by_one(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_pockets); ++i) {
    outcomes.next_wins();
    reference::draw_pocket(one_by_one);
    ASSERT_EQ(outcomes.state().index, one_by_one.state().index) << "draw " << i;
    ASSERT_TRUE(outcomes.state().words == one_by_one.state().words) << "draw " << i;
  }
  for (std::size_t taken : {1U, 36U, 37U, 38U, 359U, 360U, 361U, 1999U}) {
    Outcomes first(reference::seeded_state());
    for (std::size_t i = 0; i < taken; ++i) {
      first.next_wins();
    }
    Outcomes resumed(first.state());
    for (std::size_t i = taken; i < std::size(reference::first_pockets); ++i) {
      ASSERT_EQ(resumed.next_wins(), reference::first_pockets[i] >= 4)
          << "after " << taken << ", draw " << i;
    }
  }
}

TEST(OutcomeStream, StartsFromAStateInTheMiddleOfABlock) {
  MersenneTwister twister(reference::seeded_state());
  for (int i = 0; i < 500; ++i) {
    twister.next();
  }
  Outcomes outcomes(twister.state());
  MersenneTwister one_by_one(twister.state());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(outcomes.next_wins(), reference::draw_pocket(one_by_one) >= 4) << "draw " << i;
    ASSERT_EQ(outcomes.state().index, one_by_one.state().index) << "draw " << i;
  }
}

// The packing without PEXT against a bit-by-bit statement of it, on marks of every density.
TEST(OutcomeStream, PacksTheOutcomesOfTheDraws) {
  std::mt19937_64 pick(3);
  for (int trial = 0; trial < 20000; ++trial) {
    Marks draws{};
    Marks wins{};
    for (std::size_t i = 0; i + 1 < mark_words; ++i) {
      const int density = trial % 4;
      draws[i] = density == 0 ? pick() : density == 1 ? pick() & pick()
                 : density == 2 ? pick() | pick() : ~std::uint64_t{0} << (pick() % 64);
      wins[i] = draws[i] & pick();
    }
    Marks packed{};
    const std::size_t count = pack_outcomes(draws, wins, packed);
    Marks expected{};
    std::size_t at = 0;
    for (std::size_t bit = 0; bit < 64 * (mark_words - 1); ++bit) {
      if ((draws[bit / 64] >> (bit % 64)) & 1) {
        expected[at / 64] |= ((wins[bit / 64] >> (bit % 64)) & 1) << (at % 64);
        ++at;
      }
    }
    ASSERT_EQ(count, at) << "trial " << trial;
    ASSERT_TRUE(packed == expected) << "trial " << trial;
  }
}

}  // namespace
}  // namespace varnel::core
