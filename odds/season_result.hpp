// The results of varnel_odds.season() and varnel_odds.odds_map(): struct sequences, as
// Odds is, their fields named, read-only and also reachable by position.
#pragma once

#include "capi/ref.hpp"
#include "odds/solver/season.hpp"
#include "odds/solver/solver.hpp"

#include <optional>
#include <vector>

namespace varnel::odds::module {

// A new Season type, for one module object.
capi::Ref make_season_type();

// The Season of `season`, whose final bankrolls it takes over.
capi::Ref season_result(PyObject* season_type, PyObject* distribution_type, Season&& season);

// A new MapCell type (one cell of odds_map()), for one module object.
capi::Ref make_map_cell_type();

// A tuple of rows, one per goal, each a tuple of cells, one per stop-loss: a MapCell, or
// None for a refused setting.
capi::Ref map_result(PyObject* cell_type,
                     const std::vector<std::vector<std::optional<OddsSummary>>>& cells);

}  // namespace varnel::odds::module
