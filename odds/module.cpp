/* The varnel_odds module: the exact odds of the Varnel progression for a host to call in
 * its own process. Every call copies its settings into plain numbers and solves them with
 * the interpreter lock released, taking it back for a moment every few milliseconds only to
 * let signal handlers run (so Ctrl-C ends a long solve). The final balances, millions of
 * pairs, go to Python as the solver's own array (distribution.hpp); the rows of a map or a
 * season are built through checkpoints, which run signal handlers and hand the lock over
 * too. The module keeps nothing between calls but its result types, one set per module
 * object, so each interpreter that imports it gets its own.
 */
#include "capi/arguments.hpp"
#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/modules.hpp"
#include "capi/released_lock.hpp"
#include "odds/amounts.hpp"
#include "odds/distribution.hpp"
#include "odds/odds_result.hpp"
#include "odds/season_result.hpp"
#include "odds/solver/base_unit_choice.hpp"
#include "odds/solver/odds_map.hpp"
#include "odds/solver/season.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/solver.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The plain solver (odds/, core/) ends with the headers above; this file is its binding to
// the interpreter.

namespace {

using namespace varnel::odds;

// The memory comes zeroed from the interpreter, and odds_exec() fills the pointers together at its
// very end. Until then they are null, which odds_traverse() and odds_clear() have to cope with.
struct ModuleState {
  PyObject* odds_type;      // owned; released by the module's clear step
  PyObject* choice_type;    // likewise
  PyObject* season_type;    // likewise
  PyObject* map_cell_type;  // likewise
  PyObject* distribution_type;  // likewise
};

// The interpreter allocates the state before it runs odds_exec(), so the pointer is valid from
// there on. The functions below get the module object as their first argument, and so each call
// reaches the types of its own module.
ModuleState& state_of(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// solve(cancel_check) with the lock released; the cancel check lets signal handlers run, and
// what they raise ends the solve. A refusal becomes a ValueError giving its reason.
template <class Solve>
auto solved(const capi::Callable& callable, Solve&& solve) {
  // `solve` runs without the lock, so it may touch only plain C++ data: no Python object and no
  // reference count. Callers therefore finish their OddsSettings and vectors before this call and
  // build the result objects after it.
  try {
    return capi::ReleasedLock::run([&](capi::ReleasedLock& released) {
      // The check refers to `released`, so `solve` must not keep it beyond its own return.
      return solve(CancelCheck([&released] { released.check_signals(); }));
    });
  } catch (const UnsolvableSettings& refusal) {
    // This handler stands outside run(), where the lock is held again; setting a Python error
    // needs it.
    capi::raise(PyExc_ValueError, callable.defined, "%s", refusal.what());
  }
}

// The parameters of odds() and its kin: (first, initial_balance, goal, max_loss,
// table_max=None, *, multiplier=11, then `extra`, a keyword-only parameter or none). Those
// passed by keyword are held by `keywords`: iterating the candidates runs Python code, which
// may empty the caller's dict.
struct Arguments {
  capi::OwnedKeywords keywords;
  // These pointers are borrowed: positional arguments live in the caller's argument tuple, those
  // passed by keyword in `keywords`. An Arguments must therefore not outlive the call it was
  // parsed for.
  PyObject* first = nullptr;
  PyObject* initial_balance = nullptr;
  PyObject* goal = nullptr;
  PyObject* max_loss = nullptr;
  // The parser leaves the target of an omitted argument alone, so omitting table_max and passing
  // None come to the same: settings_of() leaves settings.table_max at its default.
  PyObject* table_maximum = Py_None;
  // Stays null when omitted, and whole_multiplier() then supplies the default. An explicit None is
  // not the same: it goes on to whole_argument() like any other object.
  PyObject* stake_multiplier = nullptr;
  // Still None when the function has no such parameter or the caller left it out.
  PyObject* extra = Py_None;

  // Where `first` is an iterable of candidates, with_base_unit is false: settings_of() then gets
  // null in its place and does not try to read the iterable as an amount.
  OddsSettings settings(const capi::Callable& callable, bool with_base_unit) const {
    return module::settings_of(callable, with_base_unit ? first : nullptr, initial_balance,
                               goal, max_loss, table_maximum, stake_multiplier);
  }
};

// `format` ends with ":" and the function's name, for the interpreter's messages.
Arguments parse_settings(const capi::Callable& callable, PyObject* args, PyObject* kwargs,
                         const char* format, const char* first, const char* extra = nullptr) {
  // Without `extra`, its null ends the list one place early. odds() then has six names for the six
  // codes of "OOOO|O$O", and run_length() has seven for the seven of "OOOO|O$OO"; the
  // interpreter's parser insists that the two counts agree.
  const char* const keywords[] = {first,       "initial_balance", "goal", "max_loss",
                                  "table_max", "multiplier",      extra,  nullptr};
  Arguments parsed;
  // All seven targets are passed each time, and the format decides how many are written. With six
  // codes the last one is left as it was.
  parsed.keywords = capi::parse_arguments(callable, args, kwargs, format, keywords,
                                          &parsed.first, &parsed.initial_balance, &parsed.goal,
                                          &parsed.max_loss, &parsed.table_maximum,
                                          &parsed.stake_multiplier, &parsed.extra);
  return parsed;
}

// The short name opens messages such as "odds() argument 'goal' ...", the qualified one goes to
// run_callable().
const capi::Callable odds_callable{"odds", "varnel_odds.odds", capi::Where{}};

// The solving functions below follow the same path: parse and check with the lock held, solve on
// plain copies without it, then build the result with the lock held again. Each step may throw,
// since it all runs inside run_callable().
PyObject* odds_odds(PyObject* module, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = odds_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const Arguments arguments = parse_settings(callable, args, kwargs, "OOOO|O$O:odds",
                                               "base_unit");
    const OddsSettings settings = arguments.settings(callable, true);
    Odds odds = solved(callable, [&](const CancelCheck& cancel_check) {
      // The budget bounds what the spin quantiles may cost. Past it they are None in the result,
      // while the rest of the odds are given as usual.
      return solve_odds(settings, quick_run_length, cancel_check);
    });
    // Moved, so that the array of final balances can pass into its Distribution instead of being
    // copied.
    return module::odds_result(state_of(module).odds_type, state_of(module).distribution_type,
                               std::move(odds));
  });
}

const capi::Callable run_length_callable{"run_length", "varnel_odds.run_length", capi::Where{}};

// Solves with the same solve_odds() as odds() but under a budget of its own, and returns the spin
// quantiles alone. No result type is needed, so the module argument goes unused.
PyObject* odds_run_length(PyObject*, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = run_length_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const Arguments arguments = parse_settings(callable, args, kwargs, "OOOO|O$OO:run_length",
                                               "base_unit", "max_state_spins");
    const OddsSettings settings = arguments.settings(callable, true);
    // Without max_state_spins this budget reaches the solver as built here; with it, only the step
    // count is replaced.
    RunLengthBudget budget{std::numeric_limits<std::int64_t>::max(), 0, true};
    if (arguments.extra != Py_None) {
      budget.steps =
          capi::whole_argument(callable, "max_state_spins", arguments.extra, "int or None");
      // 0 passes as a limit like any other. A negative count is refused here, before any solving
      // starts.
      if (budget.steps < 0) {
        capi::raise(PyExc_ValueError, callable.defined,
                    "run_length() argument 'max_state_spins' must be 0 or more, got %R",
                    arguments.extra);
      }
    }
    const Odds odds = solved(callable, [&](const CancelCheck& cancel_check) {
      return solve_odds(settings, budget, cancel_check);
    });
    return module::spins_quantiles(odds);
  });
}

const capi::Callable best_base_unit_callable{"best_base_unit", "varnel_odds.best_base_unit",
                                             capi::Where{}};

PyObject* odds_best_base_unit(PyObject* module, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = best_base_unit_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const Arguments arguments =
        parse_settings(callable, args, kwargs, "OOOO|O$O:best_base_unit", "candidates");
    // The candidates are read before the settings are checked, so when both are wrong the error is
    // about the candidates. An item that is no number is a TypeError here, but a negative one is
    // let through.
    const module::AmountList candidates =
        module::amount_list(callable, "candidates", arguments.first);
    // An empty list and a generator that is already used up both end here, since there would be
    // nothing to choose from.
    if (candidates.amounts.empty()) {
      capi::raise(PyExc_ValueError, callable.defined,
                  "best_base_unit() argument 'candidates' is empty");
    }
    // Candidates keep no rule of their own: as in the search, one that is not eligible
    // scores 0 unsolved, and the solver's refusal of an eligible one lists it as unsolved.
    const std::vector<double>& base_units = candidates.amounts;
    const OddsSettings settings = arguments.settings(callable, false);
    // The solver sees the doubles alone. `candidates` stays alive in this scope throughout, as
    // `base_units` is only a reference into it.
    const BaseUnitChoice choice = solved(callable, [&](const CancelCheck& cancel_check) {
      return choose_base_unit(base_units, settings, cancel_check);
    });
    // The list of original objects goes along with the choice, so the caller gets the candidate
    // back as it was passed: 2 from [2, 5.0], not 2.0.
    return module::choice_result(state_of(module).choice_type, candidates.listed.get(), choice);
  });
}

const capi::Callable season_callable{"season", "varnel_odds.season", capi::Where{}};

PyObject* odds_season(PyObject* module, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = season_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    // parse_settings() does not fit here because `sessions` stands between max_loss and table_max
    // in the positional order. The names must follow the order of the codes in the format and of
    // the targets passed below.
    const char* const keywords[] = {"base_unit", "initial_balance", "goal",      "max_loss",
                                    "sessions",  "table_max",       "multiplier", nullptr};
    PyObject* base_unit = nullptr;
    PyObject* initial_balance = nullptr;
    PyObject* goal = nullptr;
    PyObject* max_loss = nullptr;
    PyObject* sessions = nullptr;
    PyObject* table_maximum = Py_None;
    PyObject* stake_multiplier = nullptr;
    // Named and kept to the end of the call, because it holds the keyword values. max_loss is
    // still used as an object after the settings have been copied, when check_season() puts it
    // into its message.
    const capi::OwnedKeywords owned = capi::parse_arguments(
        callable, args, kwargs, "OOOOO|O$O:season", keywords, &base_unit, &initial_balance,
        &goal, &max_loss, &sessions, &table_maximum, &stake_multiplier);
    const OddsSettings settings = module::settings_of(
        callable, base_unit, initial_balance, goal, max_loss, table_maximum, stake_multiplier);
    // Checked once the settings are complete and before check_season(), so a bad session count is
    // reported ahead of the rule that ties the stop-loss to the balance.
    const int session_count = module::sessions_of(callable, sessions);
    // Takes the finished settings, because the rule compares two of them: a max_loss of 150 with
    // an initial_balance of 100 is refused, and the message shows the max_loss the caller passed.
    module::check_season(callable, settings, max_loss);
    Season season = solved(callable, [&](const CancelCheck& cancel_check) {
      return solve_season(settings, session_count, cancel_check);
    });
    // Moved for the same reason as in odds(): the final bankrolls become a Distribution.
    return module::season_result(state_of(module).season_type,
                                 state_of(module).distribution_type, std::move(season));
  });
}

const capi::Callable odds_map_callable{"odds_map", "varnel_odds.odds_map", capi::Where{}};

PyObject* odds_odds_map(PyObject* module, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = odds_map_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const char* const keywords[] = {"base_unit", "initial_balance", "goals",     "max_losses",
                                    "table_max", "multiplier",      nullptr};
    PyObject* base_unit = nullptr;
    PyObject* initial_balance = nullptr;
    PyObject* goals = nullptr;
    PyObject* max_losses = nullptr;
    PyObject* table_maximum = Py_None;
    PyObject* stake_multiplier = nullptr;
    const capi::OwnedKeywords owned = capi::parse_arguments(
        callable, args, kwargs, "OOOO|O$O:odds_map", keywords, &base_unit, &initial_balance,
        &goals, &max_losses, &table_maximum, &stake_multiplier);
    // The two nulls leave the goal and the stop-loss unset and unchecked, as solve_map() takes
    // them from the lists below. A bad base unit or balance is refused here, before either
    // iterable is read.
    const OddsSettings settings = module::settings_of(
        callable, base_unit, initial_balance, nullptr, nullptr, table_maximum, stake_multiplier);
    // Each cell keeps the rules of its goal and stop-loss: one that breaks them is None.
    const module::AmountList goal_list = module::amount_list(callable, "goals", goals);
    // The two lists need not be of equal length, since each goal is combined with each stop-loss:
    // 3 goals and 2 stop-losses give 3 rows of 2 cells.
    const module::AmountList stop_losses =
        module::amount_list(callable, "max_losses", max_losses);
    // Only the vectors of doubles are used while the lock is released. The lists of Python objects
    // beside them are left alone until the call ends.
    const auto cells = solved(callable, [&](const CancelCheck& cancel_check) {
      return solve_map(settings, goal_list.amounts, stop_losses.amounts, 0, cancel_check);
    });
    return module::map_result(state_of(module).map_cell_type, cells);
  });
}

// The names setting_refusal() knows, in the modules' own words.
constexpr Setting settings_by_keyword[] = {
    Setting::base_unit, Setting::initial_balance, Setting::goal,    Setting::max_loss,
    Setting::table_max, Setting::multiplier,      Setting::sessions};

const capi::Callable setting_refusal_callable{"setting_refusal", "varnel_odds.setting_refusal",
                                              capi::Where{}};

// Asks the same broken_rule() that checks the arguments of the other functions, so its wording and
// theirs agree. Nothing is solved here, so the lock is not released.
PyObject* odds_setting_refusal(PyObject*, PyObject* args, PyObject* kwargs) {
  const capi::Callable& callable = setting_refusal_callable;
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const char* const keywords[] = {"setting", "value", nullptr};
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    const capi::OwnedKeywords owned = capi::parse_arguments(
        callable, args, kwargs, "UO:setting_refusal", keywords, &name, &value);
    // The names come from keyword_of(), as they do in the error messages. A new setting has to be
    // added to the table above and to the list written out in the message below.
    for (const Setting setting : settings_by_keyword) {
      if (PyUnicode_CompareWithASCIIString(name, keyword_of(setting)) == 0) {
        // Converted only once the name has matched, so an unknown name is reported before a bad
        // value. Even the whole-number settings arrive as doubles: 2.5 for the multiplier is no
        // TypeError here, and it is left to broken_rule() to judge it.
        const double number = capi::amount_argument(callable, "value", value);
        const std::optional<std::string> rule = broken_rule(setting, number);
        // A broken rule is an answer here and not an error: -1 for base_unit returns the text
        // "must be more than 0".
        return rule ? capi::text(rule->c_str()) : capi::Ref::borrow(Py_None);
      }
    }
    // Reached only when the loop has matched no name.
    capi::raise(PyExc_ValueError, callable.defined,
                "setting_refusal() argument 'setting' must be one of base_unit, "
                "initial_balance, goal, max_loss, table_max, multiplier and sessions, got %R",
                name);
  });
}

// The interpreter takes the start of each docstring, up to the "--" line, as the signature that
// help() and inspect show, with $module standing for the bound module. It is plain text, so its
// parameters and defaults must be kept in step by hand with the formats and keyword lists above.
// The row of nulls ends the table.
PyMethodDef functions[] = {
    {"odds", capi::keyword_method(odds_odds), METH_VARARGS | METH_KEYWORDS,
     "odds($module, /, base_unit, initial_balance, goal, max_loss, table_max=None, *,\n"
     "     multiplier=11)\n--\n\n"
     "The exact odds of one run of the progression: what infinitely many simulated runs\n"
     "with these settings would give.\n\n"
     "base_unit is the stake per covered street at level 1, used as given; initial_balance,\n"
     "goal (the profit that ends the run) and max_loss (how far the balance may fall, the\n"
     "stop-loss) are rounded to cents as the simulator rounds them: the parameters of\n"
     "Varnel.Varnel_Percentage, so one settings dict serves both. With table_max, a run\n"
     "also stops when the next stake per street would exceed it. Amounts are ints or\n"
     "floats.\n\n"
     "multiplier, an int from 2 to 20, is what the stakes grow by after a loss: at level k\n"
     "each of the eleven streets stakes multiplier**(k - 1) base units; a winning street\n"
     "still pays 12 times its stake. The strategy's own is 11.\n\n"
     "Returns an Odds. Its final_balances are a Distribution: (balance, probability)\n"
     "pairs, ascending, read as a sequence of tuples or as a buffer of doubles shaped\n"
     "(pairs, 2). Its spins_quantiles come from the run length's generating\n"
     "function in about the solve's own time. They are None where they would cost more\n"
     "than about 20 ms or a few times the solve (stakes growing by 13 or more, whose runs\n"
     "are followed spin by spin, and a start just above where a level of the progression\n"
     "begins to fit); run_length() gives them at any cost. Raises TypeError for a setting that\n"
     "is not an int or a float (bool included), ValueError naming the setting for one a\n"
     "table would not accept (see setting_refusal()), and ValueError giving the reason for\n"
     "settings the solver cannot compute exactly."},
    {"run_length", capi::keyword_method(odds_run_length), METH_VARARGS | METH_KEYWORDS,
     "run_length($module, /, base_unit, initial_balance, goal, max_loss, table_max=None, *,\n"
     "           multiplier=11, max_state_spins=None)\n--\n\n"
     "The spins by which 50 %, 90 % and 99 % of the runs have ended, at any cost: the\n"
     "spins_quantiles that odds() leaves out when they cost more than its budget. The\n"
     "settings are those of odds(). The work is estimated first, in steps of a few\n"
     "nanoseconds (a state followed over one spin, or about as much of the generating\n"
     "function); with max_state_spins, settings estimated to take more steps are\n"
     "refused with ValueError before any of it is done. Lets other threads run and\n"
     "signal handlers end it, as the solve does.\n\n"
     "Returns (spins for 50 %, for 90 %, for 99 %)."},
    {"best_base_unit", capi::keyword_method(odds_best_base_unit), METH_VARARGS | METH_KEYWORDS,
     "best_base_unit($module, /, candidates, initial_balance, goal, max_loss,\n"
     "               table_max=None, *, multiplier=11)\n--\n\n"
     "The candidate base unit the base-unit search picks, with the exact P(goal) in place\n"
     "of each estimate: the highest P(goal) among the candidates at most the goal, the\n"
     "balance and the stop-loss (the others score 0 and are not solved), the earliest on\n"
     "a tie, the first ranked candidate when none scores above 0. An eligible candidate\n"
     "the solver cannot compute exactly is left out, as varnel-odds leaves it out, and\n"
     "listed in `unsolved`.\n\n"
     "The settings and multiplier are those of odds().\n"
     "Returns a BaseUnitChoice: (base_unit, p_goal), the candidate as given, with the\n"
     "attribute unsolved, a tuple of (candidate, reason). Raises ValueError for no\n"
     "candidates and when no candidate can be ranked."},
    {"setting_refusal", capi::keyword_method(odds_setting_refusal), METH_VARARGS | METH_KEYWORDS,
     "setting_refusal($module, /, setting, value)\n--\n\n"
     "Why a table would not accept `value` for `setting` (one of base_unit,\n"
     "initial_balance, goal, max_loss, table_max, multiplier and sessions), worded as\n"
     "odds() and varnel-odds end their refusals (\"must be more than 0\"), or None when it\n"
     "would. Every amount must be finite and at most 1e12 in size; the base unit, the\n"
     "balance and the table maximum more than 0; the goal and the stop-loss 0 or more; the\n"
     "multiplier a whole number from 2 to 20; the sessions of a season a whole number from\n"
     "1 to 10000. Raises TypeError for a value that is not an int or a float."},
    {"season", capi::keyword_method(odds_season), METH_VARARGS | METH_KEYWORDS,
     "season($module, /, base_unit, initial_balance, goal, max_loss, sessions,\n"
     "       table_max=None, *, multiplier=11)\n--\n\n"
     "The exact odds of a season: `sessions` runs one after another with the same base\n"
     "unit, goal and stop-loss, the first from initial_balance (the bankroll), each later\n"
     "one from the bankroll the one before left, each played as odds() plays it. A\n"
     "session starts only while the bankroll covers the stop-loss (bankroll >= max_loss,\n"
     "so that no run plays on credit); otherwise the season has ended early, ruined,\n"
     "with the bankroll it has.\n\n"
     "The settings are those of odds(); sessions is an int from 1 to 10000, and the\n"
     "stop-loss must be at most the initial balance (both as rounded to cents).\n"
     "Returns a Season: sessions, p_every_session_won, p_ahead (the final bankroll above\n"
     "initial_balance), p_ruined, expected_final_bankroll, final_bankrolls (a\n"
     "Distribution of (bankroll, probability) pairs, ascending) and bankroll_quantiles\n"
     "(per session, the bankroll after it at 5 %, 25 %, 50 %, 75 % and 95 %). Every\n"
     "probability lies within a relative 1e-9 of the exact value, or 1e-15 below that.\n"
     "Raises as odds() does, and ValueError naming sessions or max_loss for those rules."},
    {"odds_map", capi::keyword_method(odds_odds_map), METH_VARARGS | METH_KEYWORDS,
     "odds_map($module, /, base_unit, initial_balance, goals, max_losses, table_max=None, *,\n"
     "         multiplier=11)\n--\n\n"
     "The odds of every setting of a grid of goals and stop-losses at one base unit and\n"
     "balance: a tuple with one row per goal, each a tuple with one cell per stop-loss,\n"
     "a MapCell (p_goal, p_stop_loss, p_table_limit, expected_spins,\n"
     "expected_final_balance) equal to what odds() gives for that setting, or None where\n"
     "the setting is refused. The stop-losses are solved side by side on the machine's\n"
     "cores, each one's goals sharing the work below the highest.\n\n"
     "goals and max_losses are iterables of ints or floats; the other settings are those\n"
     "of odds(), and a refusal of theirs is a ValueError."},
    {nullptr, nullptr, 0, nullptr},
};

// Runs once for each module object, before Python code can call its functions. Locals hold the
// types at first, so a failure at any step releases those already made and leaves the state null.
// They are handed over only when nothing can fail any more.
int odds_exec(PyObject* module) {
  capi::Ref odds_type;
  capi::Ref choice_type;
  capi::Ref season_type;
  capi::Ref map_cell_type;
  capi::Ref distribution_type;
  // The interpreter calls this through a C function pointer, so a C++ exception must not leave it.
  // With a PythonError the interpreter's error is already set, and returning -1 reports it.
  try {
    capi::add_version(module);
    odds_type = module::make_odds_type();
    choice_type = module::make_choice_type();
    season_type = module::make_season_type();
    map_cell_type = module::make_map_cell_type();
    distribution_type = module::make_distribution_type(module);
  } catch (const capi::PythonError&) {
    return -1;
  }
  // Each call takes a reference of its own for the module attribute and sets the error itself when
  // it fails. The attribute and the state thus own the type separately: deleting varnel_odds.Odds
  // from Python does not take it away from odds().
  if (PyModule_AddObjectRef(module, "Odds", odds_type.get()) < 0 ||
      PyModule_AddObjectRef(module, "BaseUnitChoice", choice_type.get()) < 0 ||
      PyModule_AddObjectRef(module, "Season", season_type.get()) < 0 ||
      PyModule_AddObjectRef(module, "MapCell", map_cell_type.get()) < 0 ||
      PyModule_AddObjectRef(module, "Distribution", distribution_type.get()) < 0) {
    return -1;
  }
  // release() passes the local's reference on without changing the count, so the state owns
  // exactly one reference to each type, the one that odds_clear() drops.
  state_of(module).odds_type = odds_type.release();
  state_of(module).choice_type = choice_type.release();
  state_of(module).season_type = season_type.release();
  state_of(module).map_cell_type = map_cell_type.release();
  state_of(module).distribution_type = distribution_type.release();
  return 0;
}

// Module and types can form a cycle: the state holds the Distribution type, and that type holds
// the module it was made for. The collector can free it only if the state's references are
// visited, so a new field in ModuleState needs a line here and one in odds_clear(). Py_VISIT skips
// nulls.
int odds_traverse(PyObject* module, visitproc visit, void* arg) {
  Py_VISIT(state_of(module).odds_type);
  Py_VISIT(state_of(module).choice_type);
  Py_VISIT(state_of(module).season_type);
  Py_VISIT(state_of(module).map_cell_type);
  Py_VISIT(state_of(module).distribution_type);
  return 0;
}

// Py_CLEAR sets the pointer to null before it drops the reference, so code that runs during the
// release never meets a dangling pointer, and a second call finds nothing left to do.
int odds_clear(PyObject* module) {
  Py_CLEAR(state_of(module).odds_type);
  Py_CLEAR(state_of(module).choice_type);
  Py_CLEAR(state_of(module).season_type);
  Py_CLEAR(state_of(module).map_cell_type);
  Py_CLEAR(state_of(module).distribution_type);
  return 0;
}

// A module whose last reference goes away may be freed without the collector ever clearing it, so
// the references are dropped here too. If it was cleared before, only nulls are left.
void odds_free(void* module) { odds_clear(static_cast<PyObject*>(module)); }

// The second entry declares that the module may be loaded by interpreters that each have a lock of
// their own. That holds only while no Python object made here is kept in a static variable; the
// result types sit in ModuleState instead.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(odds_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

// One static definition serves all interpreters that load the module, so what is made at run time
// belongs in the module object's state and not here.
PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "varnel_odds",
    .m_doc =
        "Exact odds of the Varnel progression: odds() for one base unit, run_length() for its\n"
        "run-length quantiles at any cost, best_base_unit() for the base-unit search's choice\n"
        "among candidates, season() for sessions one after another, odds_map() for a grid\n"
        "of goals and stop-losses, setting_refusal() for the rules of the settings. The\n"
        "module keeps no state; each call solves on copies of its arguments with the\n"
        "interpreter lock released.",
    .m_size = sizeof(ModuleState),  // the result types of this module object
    .m_methods = functions,         // odds(), run_length(), ..., setting_refusal()
    .m_slots = slots,               // exec makes the result types; each interpreter its own
    .m_traverse = odds_traverse,    // the state's references, visited,
    .m_clear = odds_clear,          // cleared
    .m_free = odds_free,            // and freed with the module
};

}  // namespace

// Returns the definition and not a module: the interpreter then creates the module object,
// allocates its state and runs odds_exec(). The import finds this function by its name, which has
// to be PyInit_ followed by the module's name.
PyMODINIT_FUNC PyInit_varnel_odds() {
  return PyModuleDef_Init(&definition);
}
