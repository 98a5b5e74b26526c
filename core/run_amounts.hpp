// The four amounts a run is played with, as the player states them (before the run's own
// rounding): doubles in the plain code, the interpreter's objects in the binding. One
// struct, so that each amount has one name in the generic path, the engine and the odds.
#pragma once

#include "core/round2.hpp"

namespace varnel::core {

template <class Amount>
struct RunAmounts {
  Amount base_unit{};        // stake per covered street at level 1, never rounded
  Amount initial_balance{};  // the balance a run starts from
  Amount goal{};             // the profit above the initial balance that ends a run
  Amount max_loss{};         // how far the balance may fall below the initial balance
};

// The amounts as a run rounds them on entry, in the simulator's order:
//   initial_balance = round(initial_balance, 2); balance = round(initial_balance, 2)
//   max_loss = round(max_loss, 2); goal = round(goal, 2)
// The one definition the engine and the odds share; the generic path makes the same calls.
struct EnteredAmounts {
  double initial_balance;
  double start_balance;  // the balance before the first spin
  double max_loss;
  double goal;

  // A run goes on while its balance is below this.
  double target() const noexcept { return initial_balance + goal; }
  // The stop-loss line, before the coming stake is added to it.
  double floor() const noexcept { return initial_balance - max_loss; }
};

inline EnteredAmounts entered_amounts(const RunAmounts<double>& amounts) noexcept {
  const double initial_balance = round2(amounts.initial_balance);
  return {.initial_balance = initial_balance,
          .start_balance = round2(initial_balance),
          .max_loss = round2(amounts.max_loss),
          .goal = round2(amounts.goal)};
}

}  // namespace varnel::core
