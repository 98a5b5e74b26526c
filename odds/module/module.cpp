/* The varnel_odds module: the exact odds of the Varnel progression for a host to call in
 * its own process. Every call copies its settings into plain numbers and solves them with
 * the interpreter lock released, taking it back for a moment every few milliseconds only to
 * let signal handlers run (so Ctrl-C ends a long solve). The module keeps nothing between
 * calls but its result type, one per module object, so each interpreter that imports it
 * gets its own.
 */
#include "capi/arguments.hpp"
#include "capi/entry.hpp"
#include "capi/modules.hpp"
#include "capi/released_lock.hpp"
#include "odds/base_unit_choice.hpp"
#include "odds/module/amounts.hpp"
#include "odds/module/odds_result.hpp"
#include "odds/solver.hpp"

#include <string>
#include <vector>

// The plain solver (odds/, core/) ends with the headers above; this file is its binding to
// the interpreter.

namespace {

using namespace varnel::odds;

struct ModuleState {
  PyObject* odds_type;  // owned; released by the module's clear step
};

ModuleState& state_of(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// solve(checkpoint) with the lock released; the checkpoint lets signal handlers run, and
// what they raise ends the solve. A refusal becomes a ValueError giving its reason.
template <class Solve>
auto solved(Solve&& solve) {
  try {
    return capi::ReleasedLock::run([&](capi::ReleasedLock& released) {
      return solve(Checkpoint([&released] { released.check_signals(); }));
    });
  } catch (const UnsolvableSettings& refusal) {
    capi::raise(PyExc_ValueError, {}, "%s", refusal.what());
  }
}

// The parameters of odds() and best_base_unit(): (first, balance, goal, stop_loss,
// table_max=None, *, multiplier). Those passed by keyword are held by `keywords`: iterating
// the candidates runs Python code, which may empty the caller's dict.
struct Arguments {
  capi::OwnedKeywords keywords;
  PyObject* first = nullptr;
  PyObject* balance = nullptr;
  PyObject* goal = nullptr;
  PyObject* stop_loss = nullptr;
  PyObject* table_maximum = Py_None;
  PyObject* stake_multiplier = nullptr;

  OddsSettings shared_settings(const char* function) const {
    return module::shared_settings(balance, goal, stop_loss, table_maximum, stake_multiplier,
                                   function);
  }
};

// `format` ends with ":" and the function's name, for the interpreter's messages.
Arguments parse_arguments(PyObject* args, PyObject* kwargs, const char* format,
                          const char* first, capi::Where where = {}) {
  const char* keywords[] = {first,       "balance",    "goal", "stop_loss",
                            "table_max", "multiplier", nullptr};
  Arguments parsed{capi::own_keywords(kwargs, where)};
  if (!PyArg_ParseTupleAndKeywords(args, parsed.keywords.dict.get(), format,
                                   const_cast<char**>(keywords),
                                   &parsed.first, &parsed.balance, &parsed.goal,
                                   &parsed.stop_loss, &parsed.table_maximum,
                                   &parsed.stake_multiplier)) {
    capi::throw_error(where);
  }
  return parsed;
}

PyObject* odds_odds(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable("varnel_odds.odds", {}, [&] {
    const Arguments arguments = parse_arguments(args, kwargs, "OOOO|O$O:odds", "base_unit");
    const double unit = module::amount(arguments.first, "odds", "base_unit");
    OddsSettings settings = arguments.shared_settings("odds");
    settings.base_unit = unit;
    const Odds odds = solved([&](const Checkpoint& checkpoint) {
      return solve_odds(settings, RunLength::quantiles, checkpoint);
    });
    return module::odds_result(state_of(module).odds_type, odds);
  });
}

PyObject* odds_best_base_unit(PyObject*, PyObject* args, PyObject* kwargs) {
  return capi::run_callable("varnel_odds.best_base_unit", {}, [&] {
    const Arguments arguments =
        parse_arguments(args, kwargs, "OOOO|O$O:best_base_unit", "candidates");
    PyObject* candidates = arguments.first;
    // Iterated once; the list is ours, so no other code can change it from here on.
    capi::Ref listed = capi::Ref::steal(PySequence_List(candidates));
    if (!listed) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        capi::raise(PyExc_TypeError, {},
                    "best_base_unit() argument 'candidates' must be an iterable of ints or "
                    "floats, not %.200s",
                    Py_TYPE(candidates)->tp_name);
      }
      capi::throw_error();
    }
    const Py_ssize_t count = PyList_GET_SIZE(listed.get());
    if (count == 0) {
      capi::raise(PyExc_ValueError, {}, "best_base_unit() argument 'candidates' is empty");
    }
    std::vector<double> base_units;
    for (Py_ssize_t index = 0; index < count; ++index) {
      base_units.push_back(
          module::amount(PyList_GET_ITEM(listed.get(), index), "best_base_unit", "candidates"));
    }
    const OddsSettings settings = arguments.shared_settings("best_base_unit");
    const BaseUnitChoice choice = solved([&](const Checkpoint& checkpoint) {
      return choose_base_unit(base_units, settings, checkpoint);
    });
    capi::Ref best = capi::Ref::borrow(
        PyList_GET_ITEM(listed.get(), static_cast<Py_ssize_t>(choice.index)));
    capi::Ref p_goal = capi::check(PyFloat_FromDouble(choice.p_goal));
    return capi::check(PyTuple_Pack(2, best.get(), p_goal.get()));
  });
}

PyMethodDef functions[] = {
    {"odds", capi::keyword_method(odds_odds), METH_VARARGS | METH_KEYWORDS,
     "odds($module, /, base_unit, balance, goal, stop_loss, table_max=None, *,\n"
     "     multiplier=11)\n--\n\n"
     "The exact odds of one run of the progression: what infinitely many simulated runs\n"
     "with these settings would give.\n\n"
     "base_unit is the stake per covered street at level 1, used as given; balance, goal\n"
     "(the profit that ends the run) and stop_loss (how far the balance may fall) are\n"
     "rounded to cents as the simulator rounds them. With table_max, a run also stops when\n"
     "the next stake per street would exceed it. Amounts are ints or floats.\n\n"
     "multiplier, an int from 2 to 20, is what the stakes grow by after a loss: at level k\n"
     "each of the eleven streets stakes multiplier**(k - 1) base units; a winning street\n"
     "still pays 12 times its stake. The strategy's own is 11.\n\n"
     "Returns an Odds. Raises ValueError, giving the reason, for settings the solver cannot\n"
     "compute exactly."},
    {"best_base_unit", capi::keyword_method(odds_best_base_unit), METH_VARARGS | METH_KEYWORDS,
     "best_base_unit($module, /, candidates, balance, goal, stop_loss, table_max=None, *,\n"
     "               multiplier=11)\n--\n\n"
     "The candidate base unit the base-unit search picks, with the exact P(goal) in place\n"
     "of each estimate: the highest P(goal) among the candidates at most the goal, the\n"
     "balance and the stop-loss (the others score 0 and are not solved), the earliest on\n"
     "a tie, the first candidate when none scores above 0.\n\n"
     "The settings and multiplier are those of odds().\n"
     "Returns (base_unit, p_goal), the candidate as given. Raises ValueError for no\n"
     "candidates and for an eligible one the solver cannot compute exactly."},
    {nullptr, nullptr, 0, nullptr},
};

int odds_exec(PyObject* module) {
  capi::Ref odds_type;
  try {
    odds_type = module::make_odds_type();
  } catch (const capi::PythonError&) {
    return -1;
  }
  if (PyModule_AddObjectRef(module, "Odds", odds_type.get()) < 0) {
    return -1;
  }
  state_of(module).odds_type = odds_type.release();
  return 0;
}

int odds_traverse(PyObject* module, visitproc visit, void* arg) {
  Py_VISIT(state_of(module).odds_type);
  return 0;
}

int odds_clear(PyObject* module) {
  Py_CLEAR(state_of(module).odds_type);
  return 0;
}

void odds_free(void* module) { odds_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(odds_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "varnel_odds",
    .m_doc =
        "Exact odds of the Varnel progression: odds() for one base unit, best_base_unit() for\n"
        "the base-unit search's choice among candidates. The module keeps no state; each call\n"
        "solves on copies of its arguments with the interpreter lock released.",
    .m_size = sizeof(ModuleState),  // the Odds type of this module object
    .m_methods = functions,         // odds() and best_base_unit()
    .m_slots = slots,               // exec makes the Odds type; each interpreter its own
    .m_traverse = odds_traverse,    // the state's one reference, visited,
    .m_clear = odds_clear,          // cleared
    .m_free = odds_free,            // and freed with the module
};

}  // namespace

PyMODINIT_FUNC PyInit_varnel_odds() {
  return PyModuleDef_Init(&definition);
}
