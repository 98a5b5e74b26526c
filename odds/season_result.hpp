// The result of varnel_odds.season(): a struct sequence, as Odds is, its fields named,
// read-only and also reachable by position.
#pragma once

#include "capi/ref.hpp"
#include "odds/solver/season.hpp"

namespace varnel::odds::module {

// A new Season type, for one module object.
capi::Ref make_season_type();

capi::Ref season_result(PyObject* season_type, const Season& season);

}  // namespace varnel::odds::module
