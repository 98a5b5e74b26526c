// Every stream path this machine runs, against the interpreter's own outputs and against
// the portable path on many states, and the variable that forces the baseline.
#include "core/stream_path.hpp"

#include "core/mersenne_twister.hpp"
#include "core/pocket_stream.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace varnel::core {
namespace {

std::vector<StreamPath> available_paths() {
  std::vector<StreamPath> paths;
  for (StreamPath path : {StreamPath::portable, StreamPath::sse2, StreamPath::avx2}) {
    if (stream_path_available(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

TwisterState random_state(std::uint32_t seed, std::size_t index) {
  std::mt19937 words(seed);
  TwisterState state{};
  for (auto& word : state.words) {
    word = static_cast<std::uint32_t>(words());
  }
  state.index = index;
  return state;
}

class EachPath : public testing::TestWithParam<StreamPath> {};

TEST_P(EachPath, TwisterGivesTheInterpretersOutputsAndState) {
  MersenneTwister twister(reference::seeded_state(), GetParam());
  for (std::size_t i = 0; i < std::size(reference::first_outputs); ++i) {
    ASSERT_EQ(twister.next(), reference::first_outputs[i]) << "output " << i;
  }
  EXPECT_EQ(twister.state().index, reference::index_after_outputs);
  for (std::size_t i = 0; i < TwisterState::word_count; ++i) {
    ASSERT_EQ(twister.state().words[i], reference::words_after_outputs[i]) << "word " << i;
  }
}

// 1000 blocks (624,000 words) from states of every starting index class, refilled and
// tempered on this path and on the portable one.
TEST_P(EachPath, BlocksEqualThePortablePathsWordForWord) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t index = (seed * 97) % (TwisterState::word_count + 1);
    MersenneTwister fast(random_state(seed, index), GetParam());
    MersenneTwister plain(random_state(seed, index), StreamPath::portable);
    std::array<std::uint32_t, TwisterState::word_count> fast_outputs{};
    std::array<std::uint32_t, TwisterState::word_count> plain_outputs{};
    for (int block = 0; block < 25; ++block) {
      const std::size_t first = fast.take_rest_of_block(fast_outputs);
      ASSERT_EQ(first, plain.take_rest_of_block(plain_outputs));
      for (std::size_t i = first; i < TwisterState::word_count; ++i) {
        ASSERT_EQ(fast_outputs[i], plain_outputs[i]) << "seed " << seed << ", block " << block;
      }
      ASSERT_TRUE(fast.state().words == plain.state().words) << "seed " << seed;
    }
  }
}

TEST_P(EachPath, PocketChunksEqualThePortablePaths) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t index = (seed * 61) % (TwisterState::word_count + 1);
    PocketStream fast(random_state(seed, index), GetParam());
    PocketStream plain(random_state(seed, index), StreamPath::portable);
    for (int chunk = 0; chunk < 200; ++chunk) {
      const PocketStream::Chunk expected = plain.next_chunk();
      const PocketStream::Chunk actual = fast.next_chunk();
      ASSERT_EQ(actual.first, expected.first) << "seed " << seed << ", chunk " << chunk;
      ASSERT_EQ(actual.draws, expected.draws) << "seed " << seed << ", chunk " << chunk;
      ASSERT_EQ(actual.wins, expected.wins) << "seed " << seed << ", chunk " << chunk;
    }
  }
}

TEST_P(EachPath, PocketStreamGivesTheInterpretersRandint0To36) {
  PocketStream pockets(reference::seeded_state(), GetParam());
  std::size_t drawn = 0;
  while (drawn < std::size(reference::first_pockets)) {
    PocketStream::Chunk chunk = pockets.next_chunk();
    for (; chunk.draws != 0 && drawn < std::size(reference::first_pockets); ++drawn) {
      const std::size_t output =
          chunk.first + static_cast<std::size_t>(std::countr_zero(chunk.draws));
      chunk.draws &= chunk.draws - 1;
      ASSERT_EQ(pockets.pocket(output), reference::first_pockets[drawn]) << "draw " << drawn;
      if (drawn + 1 == std::size(reference::first_pockets)) {
        EXPECT_EQ(pockets.state_before(output + 1).index, reference::index_after_pockets);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, testing::ValuesIn(available_paths()),
                         [](const testing::TestParamInfo<StreamPath>& info) {
                           return std::string(stream_path_name(info.param));
                         });

void set_variable(const char* value) {
#if defined(_WIN32)
  _putenv_s("VARNEL_BASELINE_STREAM", value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv("VARNEL_BASELINE_STREAM");
  } else {
    setenv("VARNEL_BASELINE_STREAM", value, 1);
  }
#endif
}

TEST(StreamPath, TheVariableForcesTheBaselineAtEachChoice) {
  const StreamPath fastest =
      stream_path_available(StreamPath::avx2) ? StreamPath::avx2 : baseline_stream_path();
  set_variable("1");
  EXPECT_EQ(chosen_stream_path(), baseline_stream_path());
  EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), baseline_stream_path());
  set_variable("0");
  EXPECT_EQ(chosen_stream_path(), fastest);
  set_variable("");
  EXPECT_EQ(chosen_stream_path(), fastest);
  set_variable(nullptr);
  EXPECT_EQ(chosen_stream_path(), fastest);
  EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), fastest);
}

}  // namespace
}  // namespace varnel::core
