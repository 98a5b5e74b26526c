// The engine's way in: the calls that play simulated runs take it when the outcome cannot
// differ from the generic steps (answers, estimates and the generator's state afterwards),
// and the generic steps otherwise.
#pragma once

#include "capi/ref.hpp"
#include "core/run_amounts.hpp"

#include <optional>

namespace varnel {

// The four amounts of a run, borrowed from the references the call holds.
using RunArguments = core::RunAmounts<PyObject*>;

// Varnel_Simulator's run, played by the engine when the amounts and the bindings allow it
// (then "yes" or "no"); nothing, with nothing drawn, otherwise.
std::optional<capi::Ref> simulate_fast(PyObject* module, const RunArguments& arguments);

// Varnel_Percentage's `runs` calls of Varnel_Simulator, each answer's `== "yes"` added to a
// sum that starts at 0: the number that answered "yes", unless a replacement simulator's
// answers compare as something other than a bool. Played by the engine while that gives
// exactly what calling the bound Varnel_Simulator gives, and through that call otherwise.
capi::Ref count_successes(PyObject* module, const RunArguments& arguments, int runs);

}  // namespace varnel
