// The four amounts a run is played with, as the player states them (before the run's own
// rounding): doubles in the plain code, the interpreter's objects in the binding. One
// struct, so that each amount has one name in the generic path, the engine and the odds.
#pragma once

namespace varnel::core {

template <class Amount>
struct RunAmounts {
  Amount base_unit{};        // stake per covered street at level 1, never rounded
  Amount initial_balance{};  // the balance a run starts from
  Amount goal{};             // the profit above the initial balance that ends a run
  Amount max_loss{};         // how far the balance may fall below the initial balance
};

}  // namespace varnel::core
