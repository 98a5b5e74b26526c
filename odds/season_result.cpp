/*
 * Turns the solver's results for a season and for a map of settings into Python objects: struct
 * sequences, with tuples nested in them or around them. Static field tables describe the two
 * types, and the make functions build a new type from them on each call. The result functions
 * convert the C++ values to owned references, line them up in field order and let struct_sequence
 * move them into a new instance, so the type passed in must come from the matching make function.
 */
#include "odds/season_result.hpp"

#include "capi/errors.hpp"
#include "capi/long_tuple.hpp"
#include "odds/distribution.hpp"
#include "odds/odds_result.hpp"

#include <cstddef>
#include <utility>

namespace varnel::odds::module {

namespace {

// The order is a contract with season_result, which fills the slots by position: values[1] appears
// as p_every_session_won. Reordering one side alone still compiles but mislabels the numbers.
PyStructSequence_Field season_fields[] = {
    {"sessions", "the sessions of the season"},
    {"p_every_session_won", "probability that every session reaches its goal"},
    {"p_ahead", "probability that the final bankroll is above the initial balance"},
    {"p_ruined", "probability that the season ended early: a session found the bankroll "
                 "below the stop-loss"},
    {"expected_final_bankroll", "expected bankroll when the season ends"},
    {"final_bankrolls", "Distribution of (bankroll, probability) pairs, ascending bankroll"},
    {"bankroll_quantiles",
     "tuple of one row per session: the bankroll after it at 5 %, 25 %, 50 %, 75 % and 95 %"},
    {nullptr, nullptr},
};

// The 7 counts the fields reachable by position, without the null entry that ends the table; a
// field added without raising it would be reachable by name only.
PyStructSequence_Desc season_description = {
    "varnel_odds.Season",
    "The exact odds of a season of sessions, as season() returns them.",
    season_fields,
    7,
};

// In the order of the values array in map_result.
PyStructSequence_Field cell_fields[] = {
    {"p_goal", "probability that the run reaches its goal"},
    {"p_stop_loss", "probability that the next stake no longer fits above the stop-loss"},
    {"p_table_limit", "probability that the next stake per street exceeds the table maximum"},
    {"expected_spins", "expected number of spins of a run"},
    {"expected_final_balance", "expected balance when the run ends"},
    {nullptr, nullptr},
};

PyStructSequence_Desc cell_description = {
    "varnel_odds.MapCell",
    "The odds of one setting of odds_map(), as odds() gives them.",
    cell_fields,
    5,
};

// N comes from the array and must equal the field count of `type`; with fewer values the last
// slots would stay null.
template <std::size_t N>
capi::Ref struct_sequence(PyObject* type, capi::Ref (&values)[N]) {
  capi::Ref result = capi::check(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(type)));
  Py_ssize_t position = 0;
  for (capi::Ref& value : values) {
    // SetItem steals the reference, so the Ref has to give it up or it would be dropped twice.
    PyStructSequence_SetItem(result.get(), position++, value.release());
  }
  return result;
}

capi::Ref numbers(const std::array<double, bankroll_quantile_shares.size()>& row) {
  capi::Ref tuple = capi::check(PyTuple_New(static_cast<Py_ssize_t>(row.size())));
  Py_ssize_t position = 0;
  for (const double value : row) {
    PyTuple_SET_ITEM(tuple.get(), position++, number(value).release());
  }
  PyObject_GC_UnTrack(tuple.get());  // floats only, as the collector would leave it
  return tuple;
}

}  // namespace

capi::Ref make_season_type() {
  return capi::check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&season_description)));
}

// A braced list is evaluated from left to right, in field order. Only final_bankrolls is moved
// from; the quantile rows are a separate member and still intact when they are read.
capi::Ref season_result(PyObject* season_type, PyObject* distribution_type, Season&& season) {
  capi::ItemCheckpoints checkpoints;
  capi::Ref values[] = {
      capi::check(PyLong_FromLong(season.sessions)),
      number(season.p_every_session_won),
      number(season.p_ahead),
      number(season.p_ruined),
      number(season.expected_final_bankroll),
      distribution(distribution_type, std::move(season.final_bankrolls)),
      capi::long_tuple(static_cast<Py_ssize_t>(season.bankroll_quantiles.size()),
                       [&](Py_ssize_t index) {
                         return numbers(season.bankroll_quantiles[static_cast<std::size_t>(index)]);
                       },
                       checkpoints)};
  return struct_sequence(season_type, values);
}

capi::Ref make_map_cell_type() {
  return capi::check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&cell_description)));
}

// The inner tuples follow the order of `cells`, so result[row][column] is cells[row][column], and
// an empty optional becomes None.
capi::Ref map_result(PyObject* cell_type,
                     const std::vector<std::vector<std::optional<OddsSummary>>>& cells) {
  capi::ItemCheckpoints checkpoints;
  return capi::long_tuple(static_cast<Py_ssize_t>(cells.size()), [&](Py_ssize_t row) {
    const auto& cells_of_row = cells[static_cast<std::size_t>(row)];
    return capi::long_tuple(static_cast<Py_ssize_t>(cells_of_row.size()), [&](Py_ssize_t column) {
      const std::optional<OddsSummary>& cell = cells_of_row[static_cast<std::size_t>(column)];
      if (!cell) {
        return capi::Ref::borrow(Py_None);
      }
      capi::Ref values[] = {number(cell->p_goal), number(cell->p_stop_loss),
                            number(cell->p_table_limit), number(cell->expected_spins),
                            number(cell->expected_final_balance)};
      return struct_sequence(cell_type, values);
    }, checkpoints);
  }, checkpoints);
}

}  // namespace varnel::odds::module
