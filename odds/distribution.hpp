// The (amount, probability) pairs of a distribution, as odds() and season() give them: one
// object over the solver's own array, 16 bytes a pair, where a tuple of tuples of floats takes
// 112 and its building and freeing takes the lock for as long as the solve took. It reads as
// an immutable sequence of (amount, probability) tuples, made as they are read, and exports
// the array as a read-only buffer of doubles shaped (pairs, 2).
#pragma once

#include "capi/ref.hpp"
#include "odds/solver/solver.hpp"

#include <vector>

namespace varnel::odds::module {

// A new Distribution type, for one module object.
capi::Ref make_distribution_type(PyObject* module);

// A Distribution of `pairs`, which it takes over.
capi::Ref distribution(PyObject* distribution_type, std::vector<FinalBalance>&& pairs);

}  // namespace varnel::odds::module
