// When the engine plays:
// - the four amounts are exact ints or floats that RunPlan accepts (so the cents stand for
//   the interpreter's own arithmetic, see run_plan.cpp);
// - `round` and `range` are the built-ins (the generic steps look both up at use);
// - SharedGenerator finds the interpreter's own randint(0, 36) behind `random`;
// - for a new run of an estimate, `Varnel_Simulator` is still this module's own callable,
//   and each answer so far compared with "yes" as a bool (see add_outcome).
// The engine plays in slices of spins, each about a hand-over interval long, and between
// two slices lets the interpreter run signal handlers; other threads run while a slice is
// played (see slices.hpp), as if at the checkpoint before it. At a checkpoint the generator's
// state is written back, and read again after, and everything above is checked again,
// since a handler or another thread may draw, reseed or rebind. A run that has to leave
// the engine half-way is finished by the generic steps.
#include "strategy/analysis/fast_path.hpp"

#include "capi/calls.hpp"
#include "capi/checkpoints.hpp"
#include "capi/globals.hpp"
#include "capi/modules.hpp"
#include "core/game_rules.hpp"
#include "strategy/analysis/shared_generator.hpp"
#include "strategy/analysis/simulator.hpp"
#include "strategy/analysis/slices.hpp"
#include "strategy/callables.hpp"
#include "strategy/engine/run_plan.hpp"
#include "strategy/engine/run_series.hpp"
#include "strategy/engine/spin_strides.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

// The plain engine (core/, strategy/engine/) ends with the headers above; this
// file is its binding to the interpreter.

// is_builtin_function reads a built-in function's PyMethodDef through CPython 3.12's
// PyCFunctionObject layout.
#if PY_VERSION_HEX < 0x030C0000 || PY_VERSION_HEX >= 0x030D0000
#error "strategy/analysis/fast_path.cpp reads CPython 3.12's PyCFunctionObject; \
check that probe before building for another version"
#endif

namespace varnel {

namespace {

struct EngineSettings {
  engine::SpinStrides strides;  // and the plan they play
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
  return EngineSettings{engine::SpinStrides(*plan), PyLong_CheckExact(arguments.initial_balance) != 0,
                        PyLong_CheckExact(arguments.base_unit) != 0};
}

// The built-in function `name` of the built-ins that the lookups fall back on.
bool is_builtin_function(const std::optional<capi::Ref>& found, const char* name) {
  if (!found || !PyCFunction_Check(found->get())) {
    return false;
  }
  PyObject* function = found->get();
  return std::strcmp(reinterpret_cast<PyCFunctionObject*>(function)->m_ml->ml_name, name) == 0 &&
         PyModule_Check(PyCFunction_GET_SELF(function)) &&
         PyModule_GetDict(PyCFunction_GET_SELF(function)) == capi::builtin_names();
}

// The generator of a run's draws, when the engine may go on with a run: `round`, `range`
// and `random` as the generic steps would meet them.
std::optional<SharedGenerator> engine_generator(PyObject* module) {
  if (!is_builtin_function(capi::find_global(module, capi::name<"round">()), "round")) {
    return std::nullopt;
  }
  const std::optional<capi::Ref> range = capi::find_global(module, capi::name<"range">());
  if (!range || range->get() != reinterpret_cast<PyObject*>(&PyRange_Type)) {
    return std::nullopt;
  }
  return SharedGenerator::find(module);
}

bool simulator_is_own(PyObject* module) {
  const std::optional<capi::Ref> simulator =
      capi::find_global(module, capi::name<"Varnel_Simulator">());
  return simulator && PyCFunction_Check(simulator->get()) &&
         PyCFunction_GET_SELF(simulator->get()) == module &&
         PyCFunction_GET_FUNCTION(simulator->get()) == capi::keyword_method(&Varnel_Simulator);
}

// Whether the generator found now is the one a slice played on.
bool still_drawing_from(PyObject* module, const SharedGenerator& generator) {
  const std::optional<SharedGenerator> now = engine_generator(module);
  return now && now->same_generator_as(generator);
}

capi::Ref amount(PyObject* argument, bool integer, double rounded, capi::Where where = {}) {
  return integer ? capi::Ref::borrow(argument) : capi::check(PyFloat_FromDouble(rounded), where);
}

// A run of the engine as the generic steps' objects, with their types.
SimulatedRun generic_run(const RunArguments& arguments, const EngineSettings& settings,
                         const engine::Run& run) {
  const engine::RunPlan& plan = settings.strides.plan();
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
                                       capi::integer(core::first_simulated_win),
                                       capi::integer(core::wheel_pockets));
  return generic;
}

// `result += answer == "yes"`. While every outcome is a bool, `result` is the plain count of
// series.successes; from the first outcome that is not (a replacement simulator's answer may
// compare as anything), it is the object `sum` and grows by the interpreter's addition.
void add_outcome(engine::RunSeries& series, std::optional<capi::Ref>& sum, PyObject* answer) {
  capi::Ref outcome = capi::check(PyObject_RichCompare(answer, capi::name<"yes">(), Py_EQ));
  if (!sum && PyBool_Check(outcome.get())) {
    series.successes += outcome.get() == Py_True ? 1 : 0;
    return;
  }
  if (!sum) {
    sum = capi::integer(series.successes);
  }
  sum = capi::check(PyNumber_InPlaceAdd(sum->get(), outcome.get()));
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

std::optional<capi::Ref> simulate_fast(PyObject* module, const RunArguments& arguments) {
  const std::optional<EngineSettings> settings = engine_settings(arguments);
  if (!settings || !worth_the_handover(settings->strides.plan())) {
    return std::nullopt;
  }
  std::optional<SharedGenerator> generator = engine_generator(module);
  if (!generator) {
    return std::nullopt;
  }
  // The simulator's call has begun: its run is open from the start.
  engine::RunSeries series{.open_run = engine::Run::opening(settings->strides.plan())};
  Slices slices;
  for (;;) {
    slices.play(*generator, settings->strides, series, 1,
                [&] { return still_drawing_from(module, *generator); });
    if (!series.open_run) {
      return capi::Ref::borrow(series.successes == 1 ? capi::name<"yes">() : capi::name<"no">());
    }
    capi::check_signals();
    generator = engine_generator(module);
    if (!generator) {
      return finish_run(module, arguments.base_unit,
                        generic_run(arguments, *settings, *series.open_run));
    }
  }
}

capi::Ref count_successes(PyObject* module, const RunArguments& arguments, int runs) {
  const std::optional<EngineSettings> settings = engine_settings(arguments);
  engine::RunSeries series;  // counts every run, the engine's and the others
  std::optional<capi::Ref> sum;  // see add_outcome
  Slices slices;
  // Other threads run during the engine's slices; between generic runs (which need not run
  // bytecode either, with a randint of C code) they get the lock here.
  capi::Checkpoints between_generic_runs(1);
  while (series.finished < runs) {
    bool engine_played = false;
    std::optional<SharedGenerator> generator;
    if (settings) {
      generator = engine_generator(module);
    }
    const bool own_simulator = simulator_is_own(module);
    if (generator && (own_simulator || series.open_run) && !sum) {
      // An open run is a call of this module's simulator already made: it goes on. New runs
      // start in the engine only while the bound simulator is still that one.
      slices.play(*generator, settings->strides, series, own_simulator ? runs : series.finished + 1,
                  [&] {
                    return still_drawing_from(module, *generator) &&
                           simulator_is_own(module) == own_simulator;
                  });
      engine_played = true;
    } else if (series.open_run) {
      capi::Ref answer = finish_run(module, arguments.base_unit,
                                    generic_run(arguments, *settings, *series.open_run));
      series.open_run.reset();
      ++series.finished;
      add_outcome(series, sum, answer.get());
    } else {
      capi::Ref answer = capi::call(capi::global(module, capi::name<"Varnel_Simulator">()),
                                    arguments.base_unit, arguments.initial_balance,
                                    arguments.goal, arguments.max_loss);
      ++series.finished;
      add_outcome(series, sum, answer.get());
    }
    if (series.finished < runs) {
      if (engine_played) {
        capi::check_signals();
      } else {
        between_generic_runs.pass();
      }
    }
  }
  return sum ? *std::move(sum) : capi::integer(series.successes);
}

}  // namespace varnel
