// Which instructions the stream's block work runs on: the twister's refill and tempering,
// the marking of the pocket draws and the packing of their outcomes. Every path gives the
// same words, marks and outcomes, bit for bit; they differ only in speed.
#pragma once

namespace varnel::core {

enum class StreamPath {
  portable,  // plain C++, on every machine
  sse2,      // the marks sixteen outputs at a time: every x86-64 build
  avx2,      // the refill, tempering and marks eight words at a time, POPCNT, LZCNT and
             // BMI2, and PEXT to pack the outcomes where the processor runs it fast: chosen
             // at run time
  avx512,    // sixteen words at a time, and PEXT: chosen at run time
};

// What the build's target always has, without asking the processor: SSE2 on x86-64,
// portable elsewhere.
StreamPath baseline_stream_path() noexcept;

// Whether this build on this processor runs `path`.
bool stream_path_available(StreamPath path) noexcept;

// Whether PEXT takes a few cycles here (every processor with BMI2 but AMD's before Zen 3,
// whose microcode takes hundreds): the AVX2 path packs outcomes with it only then.
bool processor_runs_fast_pext() noexcept;

// The fastest available path, unless the environment says otherwise, read at every call
// so that one process can run each:
// - VARNEL_BASELINE_STREAM set to anything but "" or "0" forces the baseline;
// - VARNEL_STREAM_PATH=portable, sse2, avx2 or avx512 forces that path, or the fastest
//   available one below it when this machine lacks it.
StreamPath chosen_stream_path() noexcept;

const char* stream_path_name(StreamPath path) noexcept;

}  // namespace varnel::core
