// A simulated run handed between the fast path and the generic path: when the fast path has
// to stop inside a run (a signal handler rebound what the run draws from), the generic path
// plays the rest of it from here.
#pragma once

#include "capi/ref.hpp"

namespace varnel {

// A run between two spins, as the interpreter's objects of Varnel_Simulator's steps.
struct SimulatedRun {
  capi::Ref initial_balance;  // rounded (step 1)
  capi::Ref goal;             // rounded (step 4)
  capi::Ref max_loss;         // rounded (step 3)
  capi::Ref balance;
  capi::Ref counter;
  capi::Ref winning_numbers;
};

// Steps 7 and 8 of Varnel_Simulator from `run` on: "yes" or "no".
capi::Ref finish_run(PyObject* module, PyObject* base_unit, SimulatedRun run);

}  // namespace varnel
