// Which instructions the stream's block work runs on: the twister's refill, the marking of
// the pocket draws and the packing of their outcomes. Every path gives the same words, marks
// and outcomes, bit for bit; they differ only in speed.
//
// One list holds the paths (stream_implementations(), in stream_path.cpp), each with its
// name, what it needs of the processor and its kernels; the choice, the tests and the
// benchmarks take every path from it. A new path is a StreamPath value, its entry in the
// list, and its kernels in translation units of their own that core/CMakeLists.txt compiles
// for its instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnel::core {

// In the order of the list, fastest first.
enum class StreamPath {
  avx512,    // the refill and marks sixteen words at a time, and PEXT to pack the outcomes
  avx2,      // eight words at a time, and PEXT where the processor runs it fast
  sse2,      // the marks sixteen outputs at a time: every x86-64 build
  portable,  // plain C++, on every machine
};

// What a path may need of the processor, a bit each: instructions, with the register
// states the operating system saves for them, and one trait of the processor.
using ProcessorFeatures = std::uint32_t;
namespace feature {
inline constexpr ProcessorFeatures sse2 = 1U << 0;  // in the build's target: never asked
inline constexpr ProcessorFeatures popcnt = 1U << 1;
inline constexpr ProcessorFeatures lzcnt = 1U << 2;
inline constexpr ProcessorFeatures bmi1 = 1U << 3;
inline constexpr ProcessorFeatures bmi2 = 1U << 4;
inline constexpr ProcessorFeatures avx2 = 1U << 5;     // AVX and AVX2, 256-bit registers saved
inline constexpr ProcessorFeatures avx512f = 1U << 6;  // 512-bit registers saved
// PEXT takes a few cycles: every processor with BMI2 but AMD's before Zen 3, whose
// microcode takes hundreds.
inline constexpr ProcessorFeatures fast_pext = 1U << 7;
// The bit instructions that every AVX2 processor has, for counting and shifting.
inline constexpr ProcessorFeatures bit_instructions = popcnt | lzcnt | bmi1 | bmi2;
}  // namespace feature

// What this processor has, asked once (CPUID, and XGETBV for the saved register states).
ProcessorFeatures processor_features() noexcept;

// The block work of one path, on the twister's 624 words.
struct StreamKernels {
  // The interpreter's refill of all 624 words, from `words` into `refilled` (the same array,
  // or one apart from it).
  using Refill = void (*)(const std::uint32_t* words, std::uint32_t* refilled) noexcept;
  // The marks of the outputs temper(words[i]) from i = `first` on: bit i % 64 of
  // draws[i / 64] when the output's pocket is drawn (core/pocket_draw.hpp), and of
  // wins[i / 64] when it also wins; entries 0 to 9. A kernel may mark the outputs before
  // `first` too: the stream clears them.
  using Mark = void (*)(const std::uint32_t* words, std::size_t first, std::uint64_t* draws,
                        std::uint64_t* wins) noexcept;
  // Packs the outcomes of the draws marked in `draws` and `wins` (mark_words entries each,
  // core/outcome_stream.hpp), in order, one bit each (1 for a win), into `outcomes`
  // (outcome_words entries) from bit `at` on: wins taken at the bits of draws, as PEXT
  // would. Bits from `at` on must be 0. Returns `at` plus the number of draws.
  using Pack = std::size_t (*)(const std::uint64_t* draws, const std::uint64_t* wins,
                               std::uint64_t* outcomes, std::size_t at) noexcept;

  Refill refill;
  Mark mark;
  Pack pack;
};

struct StreamImplementation {
  StreamPath path;
  const char* name;  // as VARNEL_STREAM_PATH names it
  ProcessorFeatures needs;
  StreamKernels kernels;  // all null where this build has no code for the path
  // Where the processor runs PEXT fast, the path packs with this one instead, if it has one.
  StreamKernels::Pack pack_where_pext_is_fast = nullptr;

  // Whether this build on this processor runs the path.
  bool available() const noexcept;
  // The kernels the path runs on this processor; it must be available.
  StreamKernels kernels_here() const noexcept;
};

// Every path, fastest first; the last, portable, runs everywhere.
std::span<const StreamImplementation> stream_implementations() noexcept;

const StreamImplementation& stream_implementation(StreamPath path) noexcept;

// The available paths, fastest first.
std::vector<StreamPath> available_stream_paths();

// The fastest available path, unless VARNEL_STREAM_PATH names one: then that path, or the
// fastest available one after it in the list. A name of no path forces nothing. Read at
// every call, so that one process can run each path.
StreamPath chosen_stream_path() noexcept;

}  // namespace varnel::core
