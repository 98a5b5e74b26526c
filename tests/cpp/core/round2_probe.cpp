// round2 over an array, callable through ctypes by tests/python/test_round2.py.
#include "core/round2.hpp"

#include <cstddef>

extern "C" void varnel_round2_many(const double* values, double* rounded, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    rounded[i] = varnel::core::round2(values[i]);
  }
}
