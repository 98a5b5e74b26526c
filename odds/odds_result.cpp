/*
 * Turns the solver's plain C++ results into Python struct sequences. One pair of functions makes
 * the types from the static tables, and the other pair fills an instance of a type the caller
 * passes in. Values go in by position, so each array of values must keep the order of its field
 * table. References stay in capi::Ref until a tuple or struct sequence takes them over, so an
 * error part-way releases what was already built.
 */
#include "odds/odds_result.hpp"

#include "capi/errors.hpp"
#include "odds/distribution.hpp"

#include <cstddef>
#include <utility>

namespace varnel::odds::module {

namespace {

// The order here is the index order: p_goal is item 0 and spins_quantiles item 6. The null entry
// ends the table.
PyStructSequence_Field fields[] = {
    {"p_goal", "probability that the run reaches its goal"},
    {"p_stop_loss", "probability that the next stake no longer fits above the stop-loss"},
    {"p_table_limit", "probability that the next stake per street exceeds the table maximum"},
    {"expected_spins", "expected number of spins of a run"},
    {"expected_final_balance", "expected balance when the run ends"},
    {"final_balances", "Distribution of (balance, probability) pairs, ascending balance"},
    {"spins_quantiles",
     "tuple of the spin counts by which 50 %, 90 % and 99 % of the runs have ended"},
    {nullptr, nullptr},
};

PyStructSequence_Desc description = {
    "varnel_odds.Odds",
    "The exact odds of one run of the progression, as odds() returns them.",
    fields,
    7,
};

}  // namespace

capi::Ref number(double value) { return capi::check(PyFloat_FromDouble(value)); }

// None when the solve carried no quantiles, otherwise a tuple in the order the solver gives them.
capi::Ref spins_quantiles(const Odds& odds) {
  if (!odds.spins_quantiles) {
    return capi::Ref::borrow(Py_None);
  }
  const auto& quantiles = *odds.spins_quantiles;
  capi::Ref counts = capi::check(PyTuple_New(static_cast<Py_ssize_t>(quantiles.size())));
  Py_ssize_t position = 0;
  for (const std::int64_t spins : quantiles) {
    // PyTuple_SET_ITEM takes over the reference without checking the index or freeing an old item,
    // which suits only a new tuple being filled once.
    PyTuple_SET_ITEM(counts.get(), position++, capi::check(PyLong_FromLongLong(spins)).release());
  }
  return counts;
}

namespace {

PyStructSequence_Field choice_fields[] = {
    {"base_unit", "the candidate chosen, as given"},
    {"p_goal", "its probability of reaching the goal, 0 for one that is not eligible"},
    {"unsolved", "tuple of (candidate, reason) for the candidates the solver cannot do"},
    {nullptr, nullptr},
};

// Two in the sequence, so that `best, p_goal = best_base_unit(...)` unpacks as before.
PyStructSequence_Desc choice_description = {
    "varnel_odds.BaseUnitChoice",
    "The candidate best_base_unit() chooses, and the candidates it had to leave out.",
    choice_fields,
    2,
};

}  // namespace

capi::Ref make_choice_type() {
  return capi::check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&choice_description)));
}

// `candidates` must be a list still in the order the solver's indices refer to: PyList_GET_ITEM
// checks neither type nor range.
capi::Ref choice_result(PyObject* choice_type, PyObject* candidates, const BaseUnitChoice& choice) {
  capi::Ref unsolved =
      capi::check(PyTuple_New(static_cast<Py_ssize_t>(choice.unsolved.size())));
  Py_ssize_t position = 0;
  for (const UnsolvedCandidate& entry : choice.unsolved) {
    capi::Ref candidate =
        capi::Ref::borrow(PyList_GET_ITEM(candidates, static_cast<Py_ssize_t>(entry.index)));
    capi::Ref reason = capi::check(PyUnicode_FromString(entry.reason.c_str()));
    // PyTuple_Pack takes references of its own, so `candidate` and `reason` can drop theirs at the
    // end of each pass.
    PyTuple_SET_ITEM(unsolved.get(), position++,
                     capi::check(PyTuple_Pack(2, candidate.get(), reason.get())).release());
  }
  capi::Ref values[] = {
      capi::Ref::borrow(PyList_GET_ITEM(candidates, static_cast<Py_ssize_t>(choice.index))),
      number(choice.p_goal), std::move(unsolved)};
  capi::Ref result =
      capi::check(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(choice_type)));
  // Back to 0, since the loop above left it at the number of unsolved candidates.
  position = 0;
  // Fills three slots although len() is 2: `unsolved` sits in slot 2, reachable by name only.
  for (capi::Ref& value : values) {
    PyStructSequence_SetItem(result.get(), position++, value.release());
  }
  return result;
}

capi::Ref make_odds_type() {
  return capi::check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&description)));
}

capi::Ref odds_result(PyObject* odds_type, PyObject* distribution_type, Odds&& odds) {
  capi::Ref result =
      capi::check(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(odds_type)));
  // Braces evaluate left to right, so final_balances is already moved from when spins_quantiles()
  // runs; that call reads only the quantiles.
  capi::Ref values[] = {number(odds.p_goal),
                        number(odds.p_stop_loss),
                        number(odds.p_table_limit),
                        number(odds.expected_spins),
                        number(odds.expected_final_balance),
                        distribution(distribution_type, std::move(odds.final_balances)),
                        spins_quantiles(odds)};
  Py_ssize_t position = 0;
  for (capi::Ref& value : values) {
    PyStructSequence_SetItem(result.get(), position++, value.release());
  }
  return result;
}

}  // namespace varnel::odds::module
