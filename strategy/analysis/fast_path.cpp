// When the engine plays:
// - the four amounts are exact ints or floats that RunPlan accepts (so the cents stand for
//   the interpreter's own arithmetic, see run_plan.cpp);
// - `round` and `range` are the built-ins (the generic steps look both up at use);
// - SharedGenerator finds the interpreter's own randint(0, 36) behind `random`;
// - for a new run of an estimate, `Varnel_Simulator` is still this module's own callable.
// The engine never releases the interpreter lock, but it stops every spins_between_checks
// spins to let the interpreter run signal handlers: it writes the generator's state back
// first and reads it again after, and checks everything above again, since a handler is
// Python code that may draw, reseed or rebind. A run that has to leave the engine half-way
// is finished by the generic steps.
#include "strategy/analysis/fast_path.hpp"

#include "capi/calls.hpp"
#include "strategy/analysis/engine/run_plan.hpp"
#include "strategy/analysis/engine/run_series.hpp"
#include "strategy/analysis/shared_generator.hpp"
#include "strategy/analysis/simulator.hpp"
#include "strategy/callables.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace varnel {

namespace {

// Some milliseconds of spins at the engine's speed, well under the 10 ms that a signal
// may wait.
constexpr std::int64_t spins_between_checks = std::int64_t{1} << 19;

struct EngineSettings {
  engine::RunPlan plan;
  // The interpreter's balance is an int until the first win when both of these are ints.
  bool integer_initial_balance;
  bool integer_base_unit;
};

// The value of an exact int or float, when a double holds it exactly.
std::optional<double> exact_amount(PyObject* amount) {
  if (PyFloat_CheckExact(amount)) {
    return PyFloat_AS_DOUBLE(amount);
  }
  if (!PyLong_CheckExact(amount)) {
    return std::nullopt;
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(amount, &overflow);
  if (overflow != 0 || value < -(1LL << 53) || value > (1LL << 53)) {
    return std::nullopt;
  }
  return static_cast<double>(value);
}

std::optional<EngineSettings> engine_settings(const RunArguments& arguments) {
  const auto base_unit = exact_amount(arguments.base_unit);
  const auto initial_balance = exact_amount(arguments.initial_balance);
  const auto goal = exact_amount(arguments.goal);
  const auto max_loss = exact_amount(arguments.max_loss);
  if (!base_unit || !initial_balance || !goal || !max_loss) {
    return std::nullopt;
  }
  auto plan = engine::RunPlan::prepare({*base_unit, *initial_balance, *goal, *max_loss});
  if (!plan) {
    return std::nullopt;
  }
  return EngineSettings{*plan, PyLong_CheckExact(arguments.initial_balance) != 0,
                        PyLong_CheckExact(arguments.base_unit) != 0};
}

// A name as module code finds it, borrowed, or null.
PyObject* binding(PyObject* module, PyObject* name) {
  PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), name);
  if (found == nullptr && !PyErr_Occurred()) {
    found = PyDict_GetItemWithError(PyEval_GetBuiltins(), name);
  }
  if (found == nullptr && PyErr_Occurred()) {
    capi::throw_error({});
  }
  return found;
}

// The built-in function `name` of the built-ins that the lookups fall back on.
bool is_builtin_function(PyObject* found, const char* name) {
  return found != nullptr && PyCFunction_Check(found) &&
         std::strcmp(reinterpret_cast<PyCFunctionObject*>(found)->m_ml->ml_name, name) == 0 &&
         PyModule_Check(PyCFunction_GET_SELF(found)) &&
         PyModule_GetDict(PyCFunction_GET_SELF(found)) == PyEval_GetBuiltins();
}

// The generator of a run's draws, when the engine may go on with a run: `round`, `range`
// and `random` as the generic steps would meet them.
std::optional<SharedGenerator> engine_generator(PyObject* module) {
  if (!is_builtin_function(binding(module, capi::name<"round">()), "round") ||
      binding(module, capi::name<"range">()) != reinterpret_cast<PyObject*>(&PyRange_Type)) {
    return std::nullopt;
  }
  return SharedGenerator::find(module);
}

bool simulator_is_own(PyObject* module) {
  PyObject* simulator = binding(module, capi::name<"Varnel_Simulator">());
  return simulator != nullptr && PyCFunction_Check(simulator) &&
         PyCFunction_GET_SELF(simulator) == module &&
         PyCFunction_GET_FUNCTION(simulator) ==
             reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Varnel_Simulator));
}

// One slice of spins, the generator's state read before and written back after.
void play_slice(const SharedGenerator& generator, const engine::RunPlan& plan,
                engine::RunSeries& series, int runs) {
  engine::TwisterState state = generator.read();
  const std::int64_t spins_before = series.spins;
  engine::play_runs(plan, state, series, runs, spins_between_checks);
  if (series.spins != spins_before) {
    generator.write(state);
  }
}

capi::Ref amount(PyObject* argument, bool integer, double rounded) {
  return integer ? capi::Ref::borrow(argument) : capi::check(PyFloat_FromDouble(rounded));
}

// An open run of the engine as the generic steps' objects, with their types.
SimulatedRun generic_run(const RunArguments& arguments, const EngineSettings& settings,
                         const engine::Run& run) {
  const engine::RunPlan& plan = settings.plan;
  SimulatedRun generic;
  generic.initial_balance = amount(arguments.initial_balance, settings.integer_initial_balance,
                                   plan.initial_balance());
  generic.goal = amount(arguments.goal, PyLong_CheckExact(arguments.goal), plan.goal());
  generic.max_loss =
      amount(arguments.max_loss, PyLong_CheckExact(arguments.max_loss), plan.max_loss());
  generic.balance =
      settings.integer_initial_balance && settings.integer_base_unit && !run.won()
          ? capi::check(PyLong_FromLongLong(run.balance / 100))
          : capi::check(PyFloat_FromDouble(static_cast<double>(run.balance) / 100.0));
  generic.counter = capi::integer(run.counter);
  generic.winning_numbers = capi::call(reinterpret_cast<PyObject*>(&PyRange_Type),
                                       capi::integer(4), capi::integer(37));
  return generic;
}

bool is_yes(PyObject* answer) {
  capi::Ref equal = capi::check(PyObject_RichCompare(answer, capi::name<"yes">(), Py_EQ));
  return capi::is_true(equal.get());
}

void check_signals() {
  capi::check_status(PyErr_CheckSignals());
}

// Handing the generator's state over and back costs about as much as a dozen generic
// spins, so a single run takes the engine only when it needs at least this many wins.
constexpr std::int64_t wins_worth_the_handover = 16;

bool worth_the_handover(const engine::RunPlan& plan) {
  const std::int64_t first_level_win = plan.level(1).change[1];
  return first_level_win <= 0 ||
         plan.target() - plan.start() >= wins_worth_the_handover * first_level_win;
}

}  // namespace

capi::Ref simulate_fast(PyObject* module, const RunArguments& arguments) {
  const std::optional<EngineSettings> settings = engine_settings(arguments);
  if (!settings || !worth_the_handover(settings->plan)) {
    return {};
  }
  std::optional<SharedGenerator> generator = engine_generator(module);
  if (!generator) {
    return {};
  }
  engine::RunSeries series;
  for (;;) {
    play_slice(*generator, settings->plan, series, 1);
    if (series.finished == 1) {
      return capi::Ref::borrow(series.successes == 1 ? capi::name<"yes">() : capi::name<"no">());
    }
    check_signals();
    generator = engine_generator(module);
    if (!generator) {
      return finish_run(module, arguments.base_unit, generic_run(arguments, *settings, series.run));
    }
  }
}

int count_successes(PyObject* module, const RunArguments& arguments, int runs) {
  const std::optional<EngineSettings> settings = engine_settings(arguments);
  engine::RunSeries series;  // counts every run, the engine's and the others
  while (series.finished < runs) {
    std::optional<SharedGenerator> generator;
    if (settings) {
      generator = engine_generator(module);
    }
    const bool own_simulator = simulator_is_own(module);
    if (generator && (own_simulator || series.open)) {
      // An open run is a call of this module's simulator already made: it goes on. New runs
      // start in the engine only while the bound simulator is still that one.
      play_slice(*generator, settings->plan, series,
                 own_simulator ? runs : series.finished + 1);
    } else if (series.open) {
      capi::Ref answer =
          finish_run(module, arguments.base_unit, generic_run(arguments, *settings, series.run));
      series.open = false;
      ++series.finished;
      series.successes += is_yes(answer.get()) ? 1 : 0;
    } else {
      capi::Ref answer = capi::call(capi::global(module, capi::name<"Varnel_Simulator">()),
                                    arguments.base_unit, arguments.initial_balance,
                                    arguments.goal, arguments.max_loss);
      ++series.finished;
      series.successes += is_yes(answer.get()) ? 1 : 0;
    }
    if (series.finished < runs) {
      check_signals();
    }
  }
  return series.successes;
}

}  // namespace varnel
