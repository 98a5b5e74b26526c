/*
 * Picks the instruction set for the stream's block work from the build's macros, the processor's
 * CPUID bits and two environment variables. chosen_stream_path walks a fastest-first table and
 * asks stream_path_available about the candidates, which answers from macros and one cached
 * Processor. The environment is read again on each call, so the choice can change within a process
 * while the processor's answers cannot.
 */
#include "core/stream_path.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#if defined(VARNEL_CORE_AVX2)
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace varnel::core {

namespace {

#if defined(VARNEL_CORE_AVX2)
struct Registers {
  unsigned eax, ebx, ecx, edx;
  bool bit(unsigned value, int n) const noexcept { return ((value >> n) & 1U) != 0; }
};

Registers cpuid(unsigned leaf, unsigned subleaf = 0) noexcept {
#if defined(_MSC_VER)
  int info[4];
  __cpuidex(info, static_cast<int>(leaf), static_cast<int>(subleaf));
  return {static_cast<unsigned>(info[0]), static_cast<unsigned>(info[1]),
          static_cast<unsigned>(info[2]), static_cast<unsigned>(info[3])};
#else
  Registers r{};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#endif
}

// Which register states the operating system saves on a switch (XCR0); call only where
// CPUID says it has OSXSAVE.
unsigned long long saved_states() noexcept {
#if defined(_MSC_VER)
  return _xgetbv(0);
#else
  unsigned low = 0;
  unsigned high = 0;
  // XGETBV with ECX = 0 returns XCR0 in EDX:EAX; without OSXSAVE the instruction faults.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
#endif
}

// What the paths need, asked once: the processor does not change while the process runs.
struct Processor {
  bool avx2 = false;    // AVX2, POPCNT, LZCNT, BMI1 and BMI2, and the 256-bit registers saved
  bool avx512 = false;  // AVX-512 F and BMI2, and the 512-bit registers saved
  bool fast_pext = false;

  static Processor ask() noexcept {
    Processor processor;
    const Registers vendor = cpuid(0);
    // Leaf 0 gives the highest basic leaf in EAX. Leaf 7 holds the AVX2, BMI and AVX-512 bits, so
    // below it every flag stays false.
    if (vendor.eax < 7) {
      return processor;
    }
    const Registers features = cpuid(1);
    const Registers extended = cpuid(7);
    // Extended leaves have their own maximum, checked before LZCNT is read from 0x80000001. A
    // processor without LZCNT runs its encoding as BSR, giving other numbers instead of a fault.
    const bool extended_leaf = cpuid(0x80000000U).eax >= 0x80000001U;
    const bool lzcnt = extended_leaf && features.bit(cpuid(0x80000001U).ecx, 5);
    const bool os_saves = features.bit(features.ecx, 27);
    const unsigned long long states = os_saves ? saved_states() : 0;
    const bool bmi2 = extended.bit(extended.ebx, 8);
    // State bits 1 and 2 (0x6) are the XMM and YMM registers; with no OSXSAVE, states is 0 and
    // this fails.
    processor.avx2 = (states & 0x6) == 0x6 && features.bit(features.ecx, 28) &&
                     features.bit(features.ecx, 23) && extended.bit(extended.ebx, 5) && lzcnt &&
                     extended.bit(extended.ebx, 3) && bmi2;
    // Vendor string order: EBX, EDX, ECX.
    char name[13] = {};
    // Twelve bytes are filled; the thirteenth stays zero and ends the string for strcmp.
    std::memcpy(name, &vendor.ebx, 4);
    std::memcpy(name + 4, &vendor.edx, 4);
    std::memcpy(name + 8, &vendor.ecx, 4);
    const unsigned base_family = (features.eax >> 8) & 0xFU;
    // The extended family counts only when the base is 0xF: 0xF + 0xA = 0x19 passes the test
    // below, 0xF + 0x8 = 0x17 does not.
    const unsigned family =
        base_family == 0xFU ? base_family + ((features.eax >> 20) & 0xFFU) : base_family;
    const bool amd_design =
        std::strcmp(name, "AuthenticAMD") == 0 || std::strcmp(name, "HygonGenuine") == 0;
    processor.fast_pext =
        bmi2 && (std::strcmp(name, "GenuineIntel") == 0 || (amd_design && family >= 0x19));
    // 0xE6 adds bits 5 to 7, the mask registers and the rest of the ZMM state, to 0x6. Requiring
    // fast_pext keeps this path off processors with slow PEXT.
    processor.avx512 = processor.avx2 && processor.fast_pext && (states & 0xE6) == 0xE6 &&
                       extended.bit(extended.ebx, 16);
    return processor;
  }
};

const Processor& processor() noexcept {
  static const Processor asked = Processor::ask();
  return asked;
}
#endif

const char* variable(const char* name) noexcept {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // standard getenv; the value is looked at before any other call
#endif
  return std::getenv(name);
}

bool baseline_forced() noexcept {
  const char* value = variable("VARNEL_BASELINE_STREAM");
  // Only an exact "0" or an empty value turns this off; "00" or "false" still forces the baseline.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The order matters: chosen_stream_path falls back by moving right.
constexpr StreamPath fastest_first[] = {StreamPath::avx512, StreamPath::avx2, StreamPath::sse2,
                                        StreamPath::portable};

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
    case StreamPath::avx2:
#if defined(VARNEL_CORE_AVX2)
      return processor().avx2;
#else
      return false;
#endif
    case StreamPath::avx512:
#if defined(VARNEL_CORE_AVX512)
      // processor() is compiled only under VARNEL_CORE_AVX2, so a build defining
      // VARNEL_CORE_AVX512 must define both.
      return processor().avx512;
#else
      return false;
#endif
  }
  return false;
}

bool processor_runs_fast_pext() noexcept {
#if defined(VARNEL_CORE_AVX2)
  return processor().fast_pext;
#else
  return false;
#endif
}

StreamPath chosen_stream_path() noexcept {
  if (baseline_forced()) {
    return baseline_stream_path();
  }
  // The paths above a forced one are passed over; a name that is none of theirs forces
  // nothing.
  const char* forced = variable("VARNEL_STREAM_PATH");
  const auto is_forced = [forced](StreamPath path) {
    return forced != nullptr && std::strcmp(forced, stream_path_name(path)) == 0;
  };
  // Starts true when no valid name is forced, so the first available path wins. With "avx2" forced
  // but unavailable, avx512 is skipped, avx2 is refused and an x86-64 build returns sse2.
  bool reached = std::none_of(std::begin(fastest_first), std::end(fastest_first), is_forced);
  for (StreamPath path : fastest_first) {
    reached = reached || is_forced(path);
    if (reached && stream_path_available(path)) {
      return path;
    }
  }
  return StreamPath::portable;
}

// These names are also the accepted values of VARNEL_STREAM_PATH, matched exactly and in lower
// case.
const char* stream_path_name(StreamPath path) noexcept {
  switch (path) {
    case StreamPath::portable:
      return "portable";
    case StreamPath::sse2:
      return "sse2";
    case StreamPath::avx2:
      return "avx2";
    case StreamPath::avx512:
      return "avx512";
  }
  return "?";
}

}  // namespace varnel::core
