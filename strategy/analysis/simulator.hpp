// A simulated run handed between the fast path and the generic path: when the fast path has
// to stop inside a run (a signal handler rebound what the run draws from), the generic path
// plays the rest of it from here.
#pragma once

#include "capi/ref.hpp"

namespace varnel {

// A run between two spins, as the interpreter's objects of Varnel_Simulator's steps.
struct SimulatedRun {
  capi::Ref initial_balance;  // the three amounts as rounded on entry: round(x, 2)
  capi::Ref goal;
  capi::Ref max_loss;
  capi::Ref balance;
  capi::Ref counter;
  capi::Ref winning_numbers;
};

// The rest of Varnel_Simulator from `run` on: the spins while the balance is below the goal
// and the next stake fits above the stop-loss line, then "yes" or "no" for the goal.
capi::Ref finish_run(PyObject* module, PyObject* base_unit, SimulatedRun run);

}  // namespace varnel
