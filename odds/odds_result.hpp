// The result of varnel_odds.odds(): a struct sequence, so its fields are named, read-only
// and also reachable by position.
#pragma once

#include "capi/ref.hpp"
#include "odds/solver/base_unit_choice.hpp"
#include "odds/solver/solver.hpp"

#include <vector>

namespace varnel::odds::module {

capi::Ref number(double value);

// A new Odds type, for one module object.
capi::Ref make_odds_type();

// The Odds of `odds`, whose final balances it takes over.
capi::Ref odds_result(PyObject* odds_type, PyObject* distribution_type, Odds&& odds);

// The quantiles as a tuple of three ints, or None where `odds` has none.
capi::Ref spins_quantiles(const Odds& odds);

// A new BaseUnitChoice type, for one module object.
capi::Ref make_choice_type();

// The choice among `candidates` (a list, as given), its unsolved ones with their reasons.
capi::Ref choice_result(PyObject* choice_type, PyObject* candidates, const BaseUnitChoice& choice);

}  // namespace varnel::odds::module
