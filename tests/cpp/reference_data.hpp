// What the interpreter itself produced (make_reference_data.py), for the core and the engine
// to match.
#pragma once

#include "core/mersenne_twister.hpp"
#include "core/run_amounts.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace varnel::reference {

struct RoundCase {
  double value;
  double rounded;  // round(value, 2)
};

struct RunCase {
  core::RunAmounts<double> settings;
  int successes;             // of runs_per_case runs from the seeded state
  std::size_t index;         // random.getstate()[1][624] after them
  std::uint32_t next_output;  // random.getrandbits(32) after them
};

#include "tests/cpp/reference_data.inc"

inline core::TwisterState seeded_state() {
  core::TwisterState state{};
  std::copy(std::begin(seeded_words), std::end(seeded_words), state.words.begin());
  state.index = seeded_index;
  return state;
}

}  // namespace varnel::reference
