// The packing kernel (StreamKernels::Pack) with BMI2's PEXT, from a translation unit of its
// own compiled for BMI2: call only where the processor has feature::fast_pext. Declarations
// only, as in avx2_stream.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel::core::bmi2 {

// draws and wins hold mark_words entries each, outcomes outcome_words.
std::size_t pack_outcomes(const std::uint64_t* draws, const std::uint64_t* wins,
                          std::uint64_t* outcomes, std::size_t at) noexcept;

}  // namespace varnel::core::bmi2
