/*
 * Turns solved odds into the Python object that callers receive. make_odds_type() builds the type
 * from a static description, and odds_result() needs that type to create an instance. Each value
 * is first converted into an owned Ref, the balances and quantiles through helpers that build
 * tuples, and ownership then passes to the instance slot by slot.
 */
#include "odds/module/odds_result.hpp"

#include "capi/errors.hpp"

namespace varnel::odds::module {

namespace {

// The order here fixes each field's position, so it must match the order of `values` in
// odds_result(); the null entry ends the list.
PyStructSequence_Field fields[] = {
    {"p_goal", "probability that the run reaches its goal"},
    {"p_stop_loss", "probability that the next stake no longer fits above the stop-loss"},
    {"p_table_limit", "probability that the next stake per street exceeds the table maximum"},
    {"expected_spins", "expected number of spins of a run"},
    {"expected_final_balance", "expected balance when the run ends"},
    {"final_balances", "tuple of (balance, probability) pairs, ascending balance"},
    {"spins_quantiles",
     "tuple of the spin counts by which 50 %, 90 % and 99 % of the runs have ended"},
    {nullptr, nullptr},
};

// All seven named fields count towards the sequence length, so a new field needs this number
// raised too.
PyStructSequence_Desc description = {
    "varnel_odds.Odds",
    "The exact odds of one run of the progression, as odds() returns them.",
    fields,
    7,
};

capi::Ref number(double value) { return capi::check(PyFloat_FromDouble(value)); }

capi::Ref final_balances(const Odds& odds) {
  capi::Ref pairs = capi::check(PyTuple_New(static_cast<Py_ssize_t>(odds.final_balances.size())));
  Py_ssize_t position = 0;
  for (const FinalBalance& entry : odds.final_balances) {
    capi::Ref balance = number(entry.balance);
    capi::Ref probability = number(entry.probability);
    // PyTuple_Pack takes its own references, so the two Refs still drop theirs, while
    // PyTuple_SET_ITEM steals the pair's and needs release().
    capi::Ref pair = capi::check(PyTuple_Pack(2, balance.get(), probability.get()));
    PyTuple_SET_ITEM(pairs.get(), position++, pair.release());
  }
  return pairs;
}

capi::Ref spins_quantiles(const Odds& odds) {
  // value() throws std::bad_optional_access when there are no quantiles, before any tuple is made.
  const auto& quantiles = odds.spins_quantiles.value();
  capi::Ref counts = capi::check(PyTuple_New(static_cast<Py_ssize_t>(quantiles.size())));
  Py_ssize_t position = 0;
  for (const std::int64_t spins : quantiles) {
    PyTuple_SET_ITEM(counts.get(), position++, capi::check(PyLong_FromLongLong(spins)).release());
  }
  return counts;
}

}  // namespace

capi::Ref make_odds_type() {
  return capi::check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&description)));
}

capi::Ref odds_result(PyObject* odds_type, const Odds& odds) {
  capi::Ref result =
      capi::check(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(odds_type)));
  capi::Ref values[] = {number(odds.p_goal),
                        number(odds.p_stop_loss),
                        number(odds.p_table_limit),
                        number(odds.expected_spins),
                        number(odds.expected_final_balance),
                        final_balances(odds),
                        spins_quantiles(odds)};
  Py_ssize_t position = 0;
  for (capi::Ref& value : values) {
    PyStructSequence_SetItem(result.get(), position++, value.release());
  }
  return result;
}

}  // namespace varnel::odds::module
