// One simulated run of the strategy on random spins (Varnel_Simulator), computed with the
// interpreter's generic number arithmetic on the objects as passed.
#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/entry.hpp"
#include "strategy/analysis/fast_path.hpp"
#include "strategy/analysis/simulator.hpp"
#include "strategy/arithmetic.hpp"
#include "strategy/stakes.hpp"

#include <utility>

namespace varnel {

namespace {

const capi::Signature<4> simulator_signature{
    "Varnel_Simulator",
    "Varnel.Varnel_Simulator",
    {"base_unit", "initial_balance", "goal", "max_loss"},
    capi::Where{},
};

// Whether `value` is a real number the interpreter can order against 0: int, float, bool,
// or an instance of numbers.Real or decimal.Decimal (looked up only if already imported, so
// that nothing is imported here).
bool is_real_number(PyObject* value, capi::Where where = {}) {
  if (PyLong_Check(value) || PyFloat_Check(value)) {
    return true;
  }
  PyObject* loaded = PyImport_GetModuleDict();
  const std::pair<const char*, const char*> kinds[] = {{"numbers", "Real"},
                                                        {"decimal", "Decimal"}};
  for (const auto& [module_name, class_name] : kinds) {
    PyObject* source = PyDict_GetItemString(loaded, module_name);
    if (source == nullptr || source == Py_None) {  // not imported, or import blocked
      continue;
    }
    capi::Ref kind = capi::check(PyObject_GetAttrString(source, class_name), where);
    if (capi::check_status(PyObject_IsInstance(value, kind.get()), where) == 1) {
      return true;
    }
  }
  return false;
}

// A base unit of 0 or less would make a run with a positive goal loop for ever.
void refuse_non_positive_base_unit(PyObject* base_unit, capi::Where where = {}) {
  if (!is_real_number(base_unit, where)) {
    return;
  }
  capi::Ref zero = capi::integer(0, where);
  if (capi::compare(base_unit, zero.get(), Py_LE, where)) {
    capi::raise(PyExc_ValueError, where, "base_unit must be a positive amount, got %R",
                base_unit);
  }
}

// balance >= (initial_balance - max_loss) + round(11**counter * base_unit, 2), in that order:
// one statement per step, as C++ leaves the order of evaluating arguments open.
bool next_stake_fits(PyObject* module, PyObject* balance, PyObject* initial_balance,
                     PyObject* max_loss, PyObject* counter, PyObject* base_unit) {
  capi::Ref floor = subtract(initial_balance, max_loss);
  capi::Ref stake = total_stake(module, counter, base_unit);
  capi::Ref needed = add(floor.get(), stake.get());
  return capi::compare(balance, needed.get(), Py_GE);
}

capi::Ref simulate_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance_arg,
                           PyObject* goal_arg, PyObject* max_loss_arg) {
  SimulatedRun run;
  run.initial_balance = round_cents(module, initial_balance_arg);
  run.balance = round_cents(module, run.initial_balance.get());
  run.max_loss = round_cents(module, max_loss_arg);
  run.goal = round_cents(module, goal_arg);
  refuse_non_positive_base_unit(base_unit);
  run.counter = capi::integer(1);
  run.winning_numbers = capi::call(capi::global(module, capi::name<"range">()),
                                   capi::integer(4), capi::integer(37));
  return finish_run(module, base_unit, std::move(run));
}

}  // namespace

capi::Ref finish_run(PyObject* module, PyObject* base_unit, SimulatedRun run) {
  const capi::Ref one = capi::integer(1);
  const capi::Ref twelve = capi::integer(12);
  const capi::Ref eleven = capi::integer(11);
  const capi::Ref lowest = capi::integer(0);
  const capi::Ref highest = capi::integer(36);
  PyObject* initial_balance = run.initial_balance.get();
  PyObject* goal = run.goal.get();
  capi::Ref& balance = run.balance;
  capi::Ref& counter = run.counter;

  while (capi::compare(balance.get(), add(initial_balance, goal).get(), Py_LT) &&
         next_stake_fits(module, balance.get(), initial_balance, run.max_loss.get(),
                         counter.get(), base_unit)) {
    capi::Ref bet_amount = total_stake(module, counter.get(), base_unit);
    balance = round_cents(module, subtract(balance.get(), bet_amount.get()).get());
    capi::Ref random = capi::global(module, capi::name<"random">());
    capi::Ref result = capi::call(capi::attribute(random.get(), capi::name<"randint">()),
                                  lowest, highest);
    if (capi::check_status(PySequence_Contains(run.winning_numbers.get(), result.get())) == 1) {
      counter = one;
      capi::Ref winnings = multiply(twelve.get(), divide(bet_amount.get(), eleven.get()).get());
      balance = round_cents(module, add(balance.get(), winnings.get()).get());
    } else {
      counter = add(counter.get(), one.get());
    }
  }
  const bool reached = capi::compare(balance.get(), add(initial_balance, goal).get(), Py_GE);
  return capi::Ref::borrow(reached ? capi::name<"yes">() : capi::name<"no">());
}

PyObject* Varnel_Simulator(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable(simulator_signature.qualified_name, simulator_signature.defined, [&] {
    const auto [base_unit, initial_balance, goal, max_loss] =
        capi::take_arguments(simulator_signature, args, kwargs);
    if (capi::Ref answer = simulate_fast(module, {base_unit, initial_balance, goal, max_loss})) {
      return answer;
    }
    return simulate_generic(module, base_unit, initial_balance, goal, max_loss);
  });
}

}  // namespace varnel
