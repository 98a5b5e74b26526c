// The engine's way in: the calls that play simulated runs take it when the outcome cannot
// differ from the generic steps (answers, estimates and the generator's state afterwards),
// and the generic steps otherwise.
#pragma once

#include "capi/ref.hpp"

namespace varnel {

// The four amounts of a run, borrowed from the call.
struct RunArguments {
  PyObject* base_unit;
  PyObject* initial_balance;
  PyObject* goal;
  PyObject* max_loss;
};

// Varnel_Simulator's run, played by the engine when the amounts and the bindings allow it
// (then "yes" or "no"); an empty Ref with nothing drawn otherwise.
capi::Ref simulate_fast(PyObject* module, const RunArguments& arguments);

// Varnel_Percentage's `runs` calls of Varnel_Simulator: how many answered "yes". Played by
// the engine while that gives exactly what calling the bound Varnel_Simulator gives, and
// through that call otherwise.
int count_successes(PyObject* module, const RunArguments& arguments, int runs);

}  // namespace varnel
