// Which instructions the stream's block work runs on: the twister's refill and tempering
// and the marking of the pocket draws. Every path gives the same words and marks, bit for
// bit; they differ only in speed.
#pragma once

namespace varnel::core {

enum class StreamPath {
  portable,  // plain C++, on every machine
  sse2,      // the marks sixteen outputs at a time: every x86-64 build
  avx2,      // the refill, tempering and marks eight words a time, and POPCNT: chosen at
             // run time
};

// What the build's target always has, without asking the processor: SSE2 on x86-64,
// portable elsewhere.
StreamPath baseline_stream_path() noexcept;

// Whether this build on this processor runs `path`.
bool stream_path_available(StreamPath path) noexcept;

// The fastest available path; the baseline while the environment variable
// VARNEL_BASELINE_STREAM is set to anything but "" or "0". Read at every call, so that
// one process can run both.
StreamPath chosen_stream_path() noexcept;

const char* stream_path_name(StreamPath path) noexcept;

}  // namespace varnel::core
