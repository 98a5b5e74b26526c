// Every stream path this machine runs, against the interpreter's own outputs and against
// the portable path on many states, and the variable that forces a path.
#include "core/stream_path.hpp"

#include "core/mersenne_twister.hpp"
#include "core/outcome_stream.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <span>
#include <string>

namespace varnel::core {
namespace {

// The same seed and index give the same state, so two streams built from separate calls start
// equal. An index of word_count stands for a block that is used up.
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
      // The number of held draws counted as taken, anywhere from the start of the latest block to
      // all of them. With 360 held and the latest block starting at 300, it falls in 300 to 360,
      // and up to 60 draws carry over in front of the next block.
      const std::size_t kept =
          held == 0 ? 0 : plain.latest_block() + pick() % (held - plain.latest_block() + 1);
      // The draws left over move to the front, so positions start again at 0 after this call. Both
      // streams must get the same `kept`, or their positions would no longer match.
      held = plain.next_block(kept);
      ASSERT_EQ(fast.next_block(kept), held) << "seed " << seed << ", block " << block;
      ASSERT_EQ(fast.latest_block(), plain.latest_block());
      // Whole return values are compared, not just the lowest bit, and `draw` may reach `held`,
      // the position after the last draw.
      for (std::size_t draw = 0; draw <= held; draw += 7) {
        ASSERT_EQ(fast.outcomes_from(draw), plain.outcomes_from(draw))
            << "seed " << seed << ", block " << block << ", draw " << draw;
      }
      // The states after the first draw of the latest block and after the last draw held.
      for (std::size_t taken : {plain.latest_block() + 1, held}) {
        // A block can add no draws, as when a short rest holds only outputs to be redrawn; then
        // latest_block() + 1 lies beyond `held` and there is no such state to ask for.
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
    // Passing the whole count back marks every draw as taken, so the new block's draws start at 0.
    // A block without draws returns 0 and the loop asks again.
    count = stream.next_block(count);
    for (std::size_t draw = 0; draw < count && drawn < std::size(reference::first_pockets);
         ++draw, ++drawn) {
      ASSERT_EQ((stream.outcomes_from(draw) & 1) != 0, reference::first_pockets[drawn] >= 4)
          << "draw " << drawn;
      // The stream has made outputs beyond this draw; the index must count only those consumed up
      // to it.
      if (drawn + 1 == std::size(reference::first_pockets)) {
        EXPECT_EQ(stream.state_after(draw + 1).index, reference::index_after_pockets);
      }
    }
  }
}

// The path's packing (with PEXT where it takes it) against a bit-by-bit statement of it, on
// marks of every density and after draws already held.
TEST_P(EachPath, PacksTheOutcomesOfTheDraws) {
  const StreamKernels::Pack pack = stream_implementation(GetParam()).kernels_here().pack;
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
    const std::size_t at = pick() % (64 * (mark_words - 1));
    Outcomes packed{};
    Outcomes expected{};
    for (std::size_t bit = 0; bit < at; ++bit) {
      const std::uint64_t held = pick() & 1;
      packed[bit / 64] |= held << (bit % 64);
      expected[bit / 64] |= held << (bit % 64);
    }
    const std::size_t end = pack(draws.data(), wins.data(), packed.data(), at);
    std::size_t next = at;
    for (std::size_t bit = 0; bit < 64 * (mark_words - 1); ++bit) {
      if ((draws[bit / 64] >> (bit % 64)) & 1) {
        expected[next / 64] |= ((wins[bit / 64] >> (bit % 64)) & 1) << (next % 64);
        ++next;
      }
    }
    ASSERT_EQ(end, next) << "trial " << trial;
    ASSERT_TRUE(packed == expected) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, testing::ValuesIn(available_stream_paths()),
                         [](const testing::TestParamInfo<StreamPath>& info) {
                           return std::string(stream_implementation(info.param).name);
                         });

// A null value removes the variable.
void set_variable(const char* name, const char* value) {
#if defined(_WIN32)
  // On Windows an empty value removes the variable, so there "" and null come to the same.
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

StreamPath fastest_available() { return available_stream_paths().front(); }

// Each path by name, or the fastest available one after it in the list, at every choice
// (the twister's default path too); other names force nothing.
TEST(StreamPath, ThePathVariableForcesEachPathAtEachChoice) {
  const std::span<const StreamImplementation> paths = stream_implementations();
  // What the choice falls back on.
  ASSERT_EQ(paths.back().path, StreamPath::portable);
  ASSERT_EQ(paths.back().needs, 0U);
  for (auto forced = paths.begin(); forced != paths.end(); ++forced) {
    const auto expected = std::find_if(
        forced, paths.end(), [](const StreamImplementation& each) { return each.available(); });
    set_variable("VARNEL_STREAM_PATH", forced->name);
    EXPECT_EQ(chosen_stream_path(), expected->path) << forced->name;
    EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), expected->path) << forced->name;
  }
  for (const char* value : {"", "AVX2", "fastest", "baseline"}) {
    set_variable("VARNEL_STREAM_PATH", value);
    EXPECT_EQ(chosen_stream_path(), fastest_available()) << value;
  }
  set_variable("VARNEL_STREAM_PATH", nullptr);
  EXPECT_EQ(chosen_stream_path(), fastest_available());
  EXPECT_EQ(MersenneTwister(reference::seeded_state()).path(), fastest_available());
}

#if defined(__GNUC__) && defined(__x86_64__)
// The paths' own reading of CPUID and XGETBV against the compiler's (which does not know the
// PEXT speeds of Hygon's processors; none is this machine, presumably).
TEST(StreamPath, AsksTheProcessorAsTheCompilerDoes) {
  __builtin_cpu_init();
  // Every x86-64 has SSE2: a runtime that reads no processor data (zig's) says otherwise.
  if (!__builtin_cpu_supports("sse2")) {
    GTEST_SKIP() << "the compiler's runtime does not read the processor";
  }
  const ProcessorFeatures features = processor_features();
  const auto has = [features](ProcessorFeatures wanted) { return (features & wanted) != 0; };
  EXPECT_EQ(has(feature::popcnt), __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ(has(feature::bmi1), __builtin_cpu_supports("bmi") != 0);
  EXPECT_EQ(has(feature::bmi2), __builtin_cpu_supports("bmi2") != 0);
  EXPECT_EQ(has(feature::avx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(has(feature::avx512f), __builtin_cpu_supports("avx512f") != 0);
  const bool microcoded_pext =
      __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2") || __builtin_cpu_is("bdver4");
  EXPECT_EQ(has(feature::fast_pext), __builtin_cpu_supports("bmi2") && !microcoded_pext);
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  EXPECT_EQ(stream_implementation(StreamPath::avx2).available(), avx2);
  EXPECT_EQ(stream_implementation(StreamPath::avx512).available(),
            avx2 && has(feature::fast_pext) && __builtin_cpu_supports("avx512f"));
}
#endif

}  // namespace
}  // namespace varnel::core
