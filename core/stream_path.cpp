#include "core/stream_path.hpp"

#include <cstdlib>
#include <cstring>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
#include <intrin.h>
#endif

namespace varnel::core {

namespace {

// AVX2, and POPCNT, which the engine counts with on this path. Asked once: the processor
// does not change while the process runs.
bool processor_runs_avx2() noexcept {
#if !defined(VARNEL_CORE_AVX2)
  return false;  // not built, or not an x86-64 target
#elif defined(_MSC_VER)
  // AVX2 in the processor, and the operating system saving the 256-bit registers.
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) {
    return false;
  }
  __cpuid(info, 1);
  const bool popcnt = (info[2] & (1 << 23)) != 0;
  const bool os_saves_ymm = (info[2] & (1 << 27)) != 0 && (info[2] & (1 << 28)) != 0 &&
                            (_xgetbv(0) & 6) == 6;
  __cpuidex(info, 7, 0);
  return popcnt && os_saves_ymm && (info[1] & (1 << 5)) != 0;
#else
  // Checks the operating system's support too.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
}

bool baseline_forced() noexcept {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // standard getenv; the value is looked at before any other call
#endif
  const char* value = std::getenv("VARNEL_BASELINE_STREAM");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

StreamPath baseline_stream_path() noexcept {
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
  return StreamPath::sse2;
#else
  return StreamPath::portable;
#endif
}

bool stream_path_available(StreamPath path) noexcept {
  switch (path) {
    case StreamPath::portable:
      return true;
    case StreamPath::sse2:
      return baseline_stream_path() == StreamPath::sse2;
    case StreamPath::avx2: {
      static const bool runs_avx2 = processor_runs_avx2();
      return runs_avx2;
    }
  }
  return false;
}

StreamPath chosen_stream_path() noexcept {
  if (!baseline_forced() && stream_path_available(StreamPath::avx2)) {
    return StreamPath::avx2;
  }
  return baseline_stream_path();
}

const char* stream_path_name(StreamPath path) noexcept {
  switch (path) {
    case StreamPath::portable:
      return "portable";
    case StreamPath::sse2:
      return "sse2";
    case StreamPath::avx2:
      return "avx2";
  }
  return "?";
}

}  // namespace varnel::core
