// randint(0, 36) one output at a time, written as _randbelow_with_getrandbits does it: the
// plain statement the outcome stream, drawing ahead, must agree with.
#pragma once

#include "core/mersenne_twister.hpp"

namespace varnel::reference {

inline unsigned draw_pocket(core::MersenneTwister& twister) {
  unsigned pocket = twister.next() >> 26;
  while (pocket >= 37) {
    pocket = twister.next() >> 26;
  }
  return pocket;
}

}  // namespace varnel::reference
