/*
 * Picks the stream kernels for the processor the program runs on. A constant table, fastest first,
 * pairs each path with its feature bits and the kernels this build compiled. The processor is
 * asked once, the answer is kept for the life of the process, and a path counts as available when
 * its kernels exist and its bits are all present. The choice walks the table from the top, or from
 * the path named in the environment.
 */
#include "core/stream_path.hpp"

#include "core/baseline_stream.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if defined(VARNEL_CORE_AVX2)
#include "core/avx2_stream.hpp"
#include "core/avx512_stream.hpp"
#include "core/pext_pack.hpp"
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace varnel::core {

namespace {

using feature::bit_instructions;

// Fastest first, each at its StreamPath's place.
constexpr StreamImplementation implementations[] = {
    {
        .path = StreamPath::avx512,
        .name = "avx512",
        .needs = feature::avx512f | feature::avx2 | bit_instructions | feature::fast_pext,
#if defined(VARNEL_CORE_AVX512)
        .kernels = {.refill = avx512::refill,
                    .mark = avx512::mark_block,
                    .pack = bmi2::pack_outcomes},
#endif
    },
    {
        .path = StreamPath::avx2,
        .name = "avx2",
        .needs = feature::avx2 | bit_instructions,
#if defined(VARNEL_CORE_AVX2)
        .kernels = {.refill = avx2::refill,
                    .mark = avx2::mark_block,
                    .pack = portable::pack_outcomes},
        .pack_where_pext_is_fast = bmi2::pack_outcomes,
#endif
    },
    {
        .path = StreamPath::sse2,
        .name = "sse2",
        .needs = feature::sse2,
#if defined(VARNEL_CORE_SSE2)
        .kernels = {.refill = portable::refill,
                    .mark = sse2::mark_block,
                    .pack = portable::pack_outcomes},
#endif
    },
    {
        .path = StreamPath::portable,
        .name = "portable",
        .needs = 0,
        .kernels = {.refill = portable::refill,
                    .mark = portable::mark_block,
                    .pack = portable::pack_outcomes},
    },
};

// Lookup by path indexes the table directly, so entry n must hold the StreamPath of value n.
// Reordering either the enum or the table alone stops the build here.
static_assert([] {
  for (std::size_t place = 0; place < std::size(implementations); ++place) {
    if (implementations[place].path != static_cast<StreamPath>(place)) {
      return false;
    }
  }
  return true;
}());

#if defined(VARNEL_CORE_AVX2)
struct Registers {
  unsigned eax, ebx, ecx, edx;
};

Registers cpuid(unsigned leaf, unsigned subleaf = 0) noexcept {
#if defined(_MSC_VER)
  int info[4];
  // The casts keep the bit pattern, so a leaf such as 0x80000000 survives the trip through a
  // signed int.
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
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // XGETBV returns the 64-bit register in two halves, the upper one in EDX.
  return (static_cast<unsigned long long>(high) << 32) | low;
#endif
}

// The CPUID bits the paths ask for, by leaf and register (Intel's and AMD's manuals).
namespace leaf_1_ecx {
constexpr unsigned popcnt = 1U << 23;
constexpr unsigned osxsave = 1U << 27;
constexpr unsigned avx = 1U << 28;
}  // namespace leaf_1_ecx
namespace leaf_7_ebx {
constexpr unsigned bmi1 = 1U << 3;
constexpr unsigned avx2 = 1U << 5;
constexpr unsigned bmi2 = 1U << 8;
constexpr unsigned avx512f = 1U << 16;
}  // namespace leaf_7_ebx
namespace leaf_80000001_ecx {
constexpr unsigned lzcnt = 1U << 5;
}  // namespace leaf_80000001_ecx
// The register states of XCR0 that the vector registers need saved.
namespace saved {
// 0x6 is bits 1 and 2. 0xE6 adds bits 5, 6 and 7 to them, so a state that passes the zmm test also
// passes the ymm one.
constexpr unsigned long long ymm = 0x6;    // SSE and AVX
constexpr unsigned long long zmm = 0xE6;   // and the opmasks and the upper ZMM registers
}  // namespace saved

// True only when all of `bits` are set, not just one of them.
constexpr bool has(unsigned value, unsigned bits) noexcept { return (value & bits) == bits; }

ProcessorFeatures ask_processor() noexcept {
  ProcessorFeatures found = 0;
  const Registers vendor = cpuid(0);
  // Leaf 0 gives the highest basic leaf in EAX. Asking for leaf 7 above that limit could return
  // another leaf's data, whose bits would be misread as features.
  if (vendor.eax < 7) {
    return found;
  }
  const Registers leaf_1 = cpuid(1);
  const Registers leaf_7 = cpuid(7);
  // Extended leaves have their own limit, reported by leaf 0x80000000, which is checked before the
  // LZCNT bit is read.
  const bool extended_leaf = cpuid(0x80000000U).eax >= 0x80000001U;
  // XGETBV faults as an invalid instruction without OSXSAVE. Zero states then leave both vector
  // features out, whatever leaf 7 says.
  const unsigned long long states =
      has(leaf_1.ecx, leaf_1_ecx::osxsave) ? saved_states() : 0;
  const auto add = [&found](bool present, ProcessorFeatures feature) {
    found |= present ? feature : 0;
  };
  add(has(leaf_1.ecx, leaf_1_ecx::popcnt), feature::popcnt);
  add(extended_leaf && has(cpuid(0x80000001U).ecx, leaf_80000001_ecx::lzcnt), feature::lzcnt);
  add(has(leaf_7.ebx, leaf_7_ebx::bmi1), feature::bmi1);
  add(has(leaf_7.ebx, leaf_7_ebx::bmi2), feature::bmi2);
  add((states & saved::ymm) == saved::ymm && has(leaf_1.ecx, leaf_1_ecx::avx) &&
          has(leaf_7.ebx, leaf_7_ebx::avx2),
      feature::avx2);
  add((states & saved::zmm) == saved::zmm && has(leaf_7.ebx, leaf_7_ebx::avx512f),
      feature::avx512f);
  // Vendor string order: EBX, EDX, ECX.
  char name[13] = {};
  // The three registers fill 12 of the 13 bytes; the last stays zero and ends the string for
  // strcmp.
  std::memcpy(name, &vendor.ebx, 4);
  std::memcpy(name + 4, &vendor.edx, 4);
  std::memcpy(name + 8, &vendor.ecx, 4);
  const unsigned base_family = (leaf_1.eax >> 8) & 0xFU;
  // The extended family counts only when the base field is 0xF: base 0xF plus extended 0xA gives
  // 0x19, which passes the test below, while 0xF plus 0x8 gives 0x17, which does not.
  const unsigned family =
      base_family == 0xFU ? base_family + ((leaf_1.eax >> 20) & 0xFFU) : base_family;
  const bool amd_design =
      std::strcmp(name, "AuthenticAMD") == 0 || std::strcmp(name, "HygonGenuine") == 0;
  add(has(leaf_7.ebx, leaf_7_ebx::bmi2) &&
          (std::strcmp(name, "GenuineIntel") == 0 || (amd_design && family >= 0x19)),
      feature::fast_pext);
  return found;
}
#endif

const char* variable(const char* name) noexcept {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // standard getenv; the value is looked at before any other call
#endif
  return std::getenv(name);
}

}  // namespace

ProcessorFeatures processor_features() noexcept {
  // The processor does not change while the process runs.
#if defined(VARNEL_CORE_AVX2)
  static const ProcessorFeatures asked = ask_processor();
#else
  static const ProcessorFeatures asked = 0;
#endif
#if defined(VARNEL_CORE_SSE2)
  // SSE2 comes from the build's target, so it is added even when the processor query returned
  // early with nothing.
  return asked | feature::sse2;
#else
  return asked;
#endif
}

bool StreamImplementation::available() const noexcept {
  // A path compiled out has null kernels and is refused whatever the processor offers. Portable
  // needs no bits, so its mask test always holds.
  return kernels.refill != nullptr && (processor_features() & needs) == needs;
}

StreamKernels StreamImplementation::kernels_here() const noexcept {
  StreamKernels here = kernels;
  // Only the packing changes; refill and marks stay those of the path. Without fast PEXT the
  // table's own pack kernel remains.
  if (pack_where_pext_is_fast != nullptr && (processor_features() & feature::fast_pext) != 0) {
    here.pack = pack_where_pext_is_fast;
  }
  return here;
}

std::span<const StreamImplementation> stream_implementations() noexcept {
  return implementations;
}

const StreamImplementation& stream_implementation(StreamPath path) noexcept {
  // No range check: `path` must be one of the enumerators.
  return implementations[static_cast<std::size_t>(path)];
}

std::vector<StreamPath> available_stream_paths() {
  std::vector<StreamPath> paths;
  for (const StreamImplementation& each : implementations) {
    if (each.available()) {
      paths.push_back(each.path);
    }
  }
  return paths;
}

StreamPath chosen_stream_path() noexcept {
  // The paths before a forced one are passed over; a name that is none of theirs forces
  // nothing.
  const char* forced = variable("VARNEL_STREAM_PATH");
  const auto is_forced = [forced](const StreamImplementation& each) {
    // The null test comes first because strcmp must not be given a null pointer when the variable
    // is unset.
    return forced != nullptr && std::strcmp(forced, each.name) == 0;
  };
  // Starts true when no path is named, so the walk begins at the top. With "avx2" it starts false:
  // avx512 is skipped even if available, avx2 turns it true, and sse2 is tried next if avx2 cannot
  // run.
  bool reached = std::none_of(std::begin(implementations), std::end(implementations), is_forced);
  for (const StreamImplementation& each : implementations) {
    reached = reached || is_forced(each);
    if (reached && each.available()) {
      return each.path;
    }
  }
  // The loop returns at portable at the latest, since that entry is last and always available;
  // this return only completes the function.
  return StreamPath::portable;
}

}  // namespace varnel::core
