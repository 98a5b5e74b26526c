/*
 * Holds MersenneTwister to the interpreter's reference data: the outputs from the seeded state,
 * and the index and words left behind after them. A twister is then built from another's state()
 * part-way and must go on with the very outputs the first would have given. Each test starts
 * afresh from reference::seeded_state(), so none depends on another.
 */
#include "core/mersenne_twister.hpp"

#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace varnel::core {
namespace {

TEST(MersenneTwister, GivesTheInterpretersOutputsAcrossRefills) {
  MersenneTwister twister(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_outputs); ++i) {
    ASSERT_EQ(twister.next(), reference::first_outputs[i]) << "output " << i;
  }
}

TEST(MersenneTwister, LeavesTheInterpretersStateBehind) {
  MersenneTwister twister(reference::seeded_state());
  for (std::size_t i = 0; i < std::size(reference::first_outputs); ++i) {
    twister.next();
  }
  const TwisterState& state = twister.state();
  EXPECT_EQ(state.index, reference::index_after_outputs);
  for (std::size_t i = 0; i < TwisterState::word_count; ++i) {
    ASSERT_EQ(state.words[i], reference::words_after_outputs[i]) << "word " << i;
  }
}

// A state taken in the middle of the words, as getstate() hands it over between draws.
TEST(MersenneTwister, ContinuesFromAStateTakenMidStream) {
  // The counts 623 to 625 lie around the 624 words of one block.
  for (std::size_t taken_at : {1U, 623U, 624U, 625U, 1000U}) {
    MersenneTwister first(reference::seeded_state());
    for (std::size_t i = 0; i < taken_at; ++i) {
      first.next();
    }
    MersenneTwister second(first.state());
    for (std::size_t i = taken_at; i < std::size(reference::first_outputs); ++i) {
      ASSERT_EQ(second.next(), reference::first_outputs[i])
          << "taken at " << taken_at << ", output " << i;
    }
  }
}

}  // namespace
}  // namespace varnel::core
