// randint(0, highest_number) as CPython 3.12 draws it: randrange(0, wheel_pockets) ->
// _randbelow(wheel_pockets) -> getrandbits(pocket_bits), pocket_bits the bit length of
// wheel_pockets; that is the top pocket_bits bits of one 32-bit output, drawn again while
// at least wheel_pockets. Constants only, so that every stream path's translation unit
// takes them without compiling any code of another header.
#pragma once

#include "core/game_rules.hpp"

namespace varnel::core {

inline constexpr int pocket_bits = [] {
  int bits = 0;
  while ((wheel_pockets >> bits) != 0) {
    ++bits;
  }
  return bits;
}();

// An output's pocket is output >> pocket_shift.
inline constexpr int pocket_shift = 32 - pocket_bits;

}  // namespace varnel::core
