// The host's candidate base unit with the best estimate (Varnel_Optimal_Base_Unit): each
// eligible candidate estimated by the bound Varnel_Percentage, the first best one chosen.
// Tested against optimal_base_unit() of tests/shared/oracles/analysis.py.
#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/checkpoints.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "strategy/host.hpp"

#include <optional>

namespace varnel {

namespace {

const capi::Signature<6> signature{
    "Varnel_Optimal_Base_Unit",
    "Varnel.Varnel_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss"},
    capi::Where{},
};

constexpr int candidates_between_clock_reads = 1024;

// A candidate's entry in the list of percentages: its estimate when it is at most the goal,
// the initial balance and the stop-loss (in that order), else 0.0. A candidate of 0 or less
// would never end a run, so it scores 0.0 without an estimate.
capi::Ref score(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                PyObject* max_loss) {
  if (capi::compare(base_unit, goal, Py_LE) && capi::compare(base_unit, initial_balance, Py_LE) &&
      capi::compare(base_unit, max_loss, Py_LE) &&
      !capi::compare(base_unit, capi::integer(0).get(), Py_LE)) {
    return capi::call(capi::global(module, capi::name<"Varnel_Percentage">()), base_unit,
                      initial_balance, goal, max_loss, Py_True);
  }
  return capi::check(PyFloat_FromDouble(0.0));
}

}  // namespace

PyObject* Varnel_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    const auto [casino, table, currency, initial_balance, goal, max_loss] =
        capi::take_arguments(signature, args, kwargs);
    capi::call(capi::global(module, capi::name<"print">()),
               capi::text("Please wait while calculating the optimal base unit ..."));
    capi::Ref percentages = capi::check(PyList_New(0));
    capi::Ref base_units = call_host<"get_base_units">(module, casino, table, currency);
    capi::Ref candidates = capi::iterate(base_units.get());
    // Candidates that are not eligible cost a comparison or three, without bytecode.
    capi::Checkpoints checkpoints(candidates_between_clock_reads);
    while (std::optional<capi::Ref> base_unit = capi::next_item(candidates.get())) {
      capi::Ref percentage =
          score(module, base_unit->get(), initial_balance.get(), goal.get(), max_loss.get());
      capi::check_status(PyList_Append(percentages.get(), percentage.get()));
      checkpoints.pass();
    }
    capi::Ref max_percentage = capi::call(capi::global(module, capi::name<"max">()), percentages);
    capi::Ref index =
        capi::call(capi::attribute(percentages.get(), capi::name<"index">()), max_percentage);
    capi::Ref best = capi::check(PyObject_GetItem(base_units.get(), index.get()));
    return capi::check(PyTuple_Pack(2, best.get(), max_percentage.get()));
  });
}

}  // namespace varnel
