// The result of varnel_odds.odds(): a struct sequence, so its fields are named, read-only
// and also reachable by position.
#pragma once

#include "capi/ref.hpp"
#include "odds/solver.hpp"

namespace varnel::odds::module {

// A new Odds type, for one module object.
capi::Ref make_odds_type();

// `odds` must carry its run-length quantiles.
capi::Ref odds_result(PyObject* odds_type, const Odds& odds);

}  // namespace varnel::odds::module
