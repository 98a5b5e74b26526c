// Every stream path this machine runs, against the interpreter's own outputs and against
// the portable path on many states, and the variable that forces the baseline.
#include "core/stream_path.hpp"

#include "core/mersenne_twister.hpp"
#include "core/outcome_stream.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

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
  for (StreamPath path :
       {StreamPath::portable, StreamPath::sse2, StreamPath::avx2, StreamPath::avx512}) {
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

// 1000 blocks (624,000 words) from random states, refilled on this path and on the portable
// one: in place, as the twister refills, and into the other array, as the stream does.
TEST_P(EachPath, RefillsEqualThePortablePathsWordForWord) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    TwisterWords fast = random_state(seed, 0).words;
    TwisterWords plain = fast;
    for (int block = 0; block < 25; ++block) {
      if (block % 2 == 0) {
        refill_words(fast, fast, GetParam());
      } else {
        TwisterWords apart{};
        refill_words(fast, apart, GetParam());
        fast = apart;
      }
      refill_words(plain, plain, StreamPath::portable);
      for (std::size_t i = 0; i < TwisterState::word_count; ++i) {
        ASSERT_EQ(fast[i], plain[i]) << "seed " << seed << ", block " << block << ", word " << i;
      }
    }
  }
}

// Blocks of outcomes and the states after them, from states of every starting index, each
// block added with some draws of the one before still held.
TEST_P(EachPath, OutcomesEqualThePortablePaths) {
  std::mt19937 pick(9);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t index = (seed * 61) % (TwisterState::word_count + 1);
    OutcomeStream fast(random_state(seed, index), GetParam());
    OutcomeStream plain(random_state(seed, index), StreamPath::portable);
    std::size_t held = 0;
    for (int block = 0; block < 200; ++block) {
      const std::size_t kept =
          held == 0 ? 0 : plain.latest_block() + pick() % (held - plain.latest_block() + 1);
      held = plain.next_block(kept);
      ASSERT_EQ(fast.next_block(kept), held) << "seed " << seed << ", block " << block;
      ASSERT_EQ(fast.latest_block(), plain.latest_block());
      for (std::size_t draw = 0; draw <= held; draw += 7) {
        ASSERT_EQ(fast.outcomes_from(draw), plain.outcomes_from(draw))
            << "seed " << seed << ", block " << block << ", draw " << draw;
      }
      for (std::size_t taken : {plain.latest_block() + 1, held}) {
        if (taken == 0 || taken > held) {
          continue;
        }
        const TwisterState fast_state = fast.state_after(taken);
        const TwisterState plain_state = plain.state_after(taken);
        ASSERT_EQ(fast_state.index, plain_state.index);
        ASSERT_TRUE(fast_state.words == plain_state.words);
      }
    }
  }
}

TEST_P(EachPath, OutcomesAreTheInterpretersRandint0To36) {
  OutcomeStream stream(reference::seeded_state(), GetParam());
  std::size_t drawn = 0;
  std::size_t count = 0;
  while (drawn < std::size(reference::first_pockets)) {
    count = stream.next_block(count);
    for (std::size_t draw = 0; draw < count && drawn < std::size(reference::first_pockets);
         ++draw, ++drawn) {
      ASSERT_EQ((stream.outcomes_from(draw) & 1) != 0, reference::first_pockets[drawn] >= 4)
          << "draw " << drawn;
      if (drawn + 1 == std::size(reference::first_pockets)) {
        EXPECT_EQ(stream.state_after(draw + 1).index, reference::index_after_pockets);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, testing::ValuesIn(available_paths()),
                         [](const testing::TestParamInfo<StreamPath>& info) {
                           return std::string(stream_path_name(info.param));
                         });

void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

StreamPath fastest_available() {
  const std::vector<StreamPath> paths = available_paths();
  return paths.back();
}

TEST(StreamPath, TheBaselineVariableForcesTheBaselineAtEachChoice) {
  set_variable("VARNEL_BASELINE_STREAM", "1");
  EXPECT_EQ(chosen_stream_path(), baseline_stream_path());
  EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), baseline_stream_path());
  set_variable("VARNEL_STREAM_PATH", "avx512");  // the baseline variable comes first
  EXPECT_EQ(chosen_stream_path(), baseline_stream_path());
  set_variable("VARNEL_STREAM_PATH", nullptr);
  for (const char* value : {"0", "", static_cast<const char*>(nullptr)}) {
    set_variable("VARNEL_BASELINE_STREAM", value);
    EXPECT_EQ(chosen_stream_path(), fastest_available());
  }
  EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), fastest_available());
}

// Each path by name, or the fastest this machine runs below it; other names force nothing.
TEST(StreamPath, ThePathVariableForcesEachPath) {
  const StreamPath order[] = {StreamPath::portable, StreamPath::sse2, StreamPath::avx2,
                              StreamPath::avx512};
  StreamPath expected = StreamPath::portable;
  for (StreamPath path : order) {
    if (stream_path_available(path)) {
      expected = path;
    }
    set_variable("VARNEL_STREAM_PATH", stream_path_name(path));
    EXPECT_EQ(chosen_stream_path(), expected) << stream_path_name(path);
  }
  for (const char* value : {"", "AVX2", "fastest"}) {
    set_variable("VARNEL_STREAM_PATH", value);
    EXPECT_EQ(chosen_stream_path(), fastest_available()) << value;
  }
  set_variable("VARNEL_STREAM_PATH", nullptr);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The paths' own reading of CPUID and XGETBV against the compiler's (which does not know the
// PEXT speeds of Hygon's processors; none is this machine, presumably).
TEST(StreamPath, AsksTheProcessorAsTheCompilerDoes) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  const bool microcoded_pext =
      __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2") || __builtin_cpu_is("bdver4");
  EXPECT_EQ(stream_path_available(StreamPath::avx2), avx2);
  EXPECT_EQ(processor_runs_fast_pext(), __builtin_cpu_supports("bmi2") && !microcoded_pext);
  EXPECT_EQ(stream_path_available(StreamPath::avx512),
            avx2 && processor_runs_fast_pext() && __builtin_cpu_supports("avx512f"));
}
#endif

}  // namespace
}  // namespace varnel::core
