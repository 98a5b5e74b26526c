// When the engine plays:
// - the four amounts are exact ints or floats that RunPlan accepts (so the cents stand for
//   the interpreter's own arithmetic, see run_plan.cpp);
// - `round` and `range` are the built-ins (the generic steps look both up at use);
// - SharedGenerator finds the interpreter's own randint(0, 36) behind `random`;
// - for a new run of an estimate, `Varnel_Simulator` is still this module's own callable,
//   and each answer so far compared with "yes" as a bool (see add_outcome).
// The engine plays in slices of spins, each about a hand-over interval long, and between
// two slices lets the interpreter run signal handlers; other threads run while a slice is
// played (see Slices), as if at the checkpoint before it. At a checkpoint the generator's
// state is written back, and read again after, and everything above is checked again,
// since a handler or another thread may draw, reseed or rebind. A run that has to leave
// the engine half-way is finished by the generic steps.
#include "strategy/analysis/fast_path.hpp"

#include "capi/calls.hpp"
#include "capi/checkpoints.hpp"
#include "capi/globals.hpp"
#include "capi/modules.hpp"
#include "strategy/analysis/shared_generator.hpp"
#include "strategy/analysis/simulator.hpp"
#include "strategy/callables.hpp"
#include "strategy/engine/run_plan.hpp"
#include "strategy/engine/run_series.hpp"
#include "strategy/engine/spin_windows.hpp"

#include <algorithm>
#include <chrono>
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
  engine::SpinWindows windows;  // and the plan they play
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
  return EngineSettings{engine::SpinWindows(*plan), PyLong_CheckExact(arguments.initial_balance) != 0,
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

bool same_state(const core::TwisterState& one, const core::TwisterState& other) noexcept {
  return one.words == other.words && one.index == other.index;
}

// Slices of spins between two checkpoints, each sized from the speed of the play so far
// (the play alone, not the wait for the lock after it).
// - A call holds the lock for its first three switch intervals of play, in slices of a
//   hand-over interval: a short call ends before a busy thread would have
//   given the lock back, and another thread waits no longer than an interpreter loop of
//   that length would make it.
// - After that, while other threads exist, a slice is played without the lock on a copy of
//   the generator's state and of the series, so that they run meanwhile, as they would
//   have at the checkpoint before it. Taking the lock back costs up to a switch interval
//   when another thread is busy, so a slice lasts about ten times the last such wait:
//   slices stay short beside idle threads and grow to ten switch intervals beside busy ones.
// - With the lock taken back, the slice is kept only if `unchanged()` (the bindings it
//   relied on) holds and the generator's state is still the one it started from; otherwise
//   it is dropped, nothing written, and the next slices are played holding the lock (at most
//   four switch intervals each), twice as many after each drop in a row, with the lock
//   handed over before each, so that the series always gets on beside a thread that keeps
//   drawing; the next try without the lock is one hand-over interval long.
class Slices {
  using Clock = std::chrono::steady_clock;

 public:
  Slices() : Slices(capi::switch_interval()) {}

  template <class Unchanged>
  void play(const SharedGenerator& generator, const engine::SpinWindows& windows,
            engine::RunSeries& series, int runs, Unchanged&& unchanged) {
    const bool beside_others =
        played_ >= start_held_ && capi::other_threads_exist();
    const bool unlocked = beside_others && held_slices_due_ == 0;
    if (beside_others && !unlocked) {
      const auto handed_over = Clock::now();
      capi::let_waiting_threads_run();
      last_wait_ = Clock::now() - handed_over;
      --held_slices_due_;
    }
    const core::TwisterState start_state = generator.read();
    core::TwisterState state = start_state;
    engine::RunSeries played = series;
    const std::int64_t budget = spin_budget(beside_others, unlocked);
    Clock::duration took;
    if (unlocked) {
      Clock::time_point ended;
      Py_BEGIN_ALLOW_THREADS
      const auto start = Clock::now();
      engine::play_runs(windows, state, played, runs, budget);
      ended = Clock::now();
      took = ended - start;
      Py_END_ALLOW_THREADS
      last_wait_ = Clock::now() - ended;
    } else {
      const auto start = Clock::now();
      engine::play_runs(windows, state, played, runs, budget);
      took = Clock::now() - start;
    }
    played_ += took;
    if (unlocked) {
      if (!unchanged() || !same_state(generator.read(), start_state)) {
        held_slices_due_ = held_after_drop_;
        held_after_drop_ = std::min(2 * held_after_drop_, most_held_after_drop);
        probing_ = true;
        return;
      }
      held_after_drop_ = 1;
      probing_ = false;
    }
    const std::int64_t spins = played.spins - series.spins;
    if (spins != 0) {
      generator.write(state);
    }
    series = played;
    if (spins >= smallest_slice && took.count() > 0) {
      spins_per_tick_ = static_cast<double>(spins) / static_cast<double>(took.count());
    }
  }

 private:
  explicit Slices(Clock::duration switch_interval)
      : start_held_(start_held_switch_intervals * switch_interval),
        hand_over_interval_(capi::hand_over_interval(switch_interval)) {}

  static constexpr int start_held_switch_intervals = 3;
  // In hand-over intervals (half a switch interval each):
  static constexpr int longest_held_slice = 8;  // what another thread may wait for
  static constexpr int longest_unlocked_slice = 20;
  static constexpr int slice_per_wait = 10;
  static constexpr int most_held_after_drop = 32;
  // A slice costs a hand-over of the generator's state, about a dozen generic spins.
  static constexpr std::int64_t smallest_slice = std::int64_t{1} << 12;
  static constexpr std::int64_t largest_slice = std::int64_t{1} << 28;
  static constexpr std::int64_t first_slice = std::int64_t{1} << 16;

  std::int64_t spin_budget(bool beside_others, bool unlocked) const {
    if (spins_per_tick_ == 0) {
      return first_slice;
    }
    Clock::duration length = hand_over_interval_;
    if (beside_others) {
      const int longest =
          !unlocked ? longest_held_slice : probing_ ? 1 : longest_unlocked_slice;
      length = std::clamp<Clock::duration>(slice_per_wait * last_wait_, hand_over_interval_,
                                           longest * hand_over_interval_);
    }
    const double spins = spins_per_tick_ * static_cast<double>(length.count());
    return std::clamp(static_cast<std::int64_t>(spins), smallest_slice, largest_slice);
  }

  Clock::duration start_held_;
  Clock::duration hand_over_interval_;
  Clock::duration played_{};
  Clock::duration last_wait_{};
  double spins_per_tick_ = 0;
  int held_slices_due_ = 0;
  int held_after_drop_ = 1;
  bool probing_ = false;  // since a drop: the next slice without the lock is a short try
};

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
  const engine::RunPlan& plan = settings.windows.plan();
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
  if (!settings || !worth_the_handover(settings->windows.plan())) {
    return std::nullopt;
  }
  std::optional<SharedGenerator> generator = engine_generator(module);
  if (!generator) {
    return std::nullopt;
  }
  // The simulator's call has begun: its run is open from the start.
  engine::RunSeries series{.open_run = engine::Run::opening(settings->windows.plan())};
  Slices slices;
  for (;;) {
    slices.play(*generator, settings->windows, series, 1,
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
      slices.play(*generator, settings->windows, series, own_simulator ? runs : series.finished + 1,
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
