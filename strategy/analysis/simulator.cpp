// One simulated run of the strategy on random spins (Varnel_Simulator), computed with the
// interpreter's generic number arithmetic on the objects as passed. Tested against simulate()
// of tests/shared/oracles/simulator.py.
#include "strategy/analysis/simulator.hpp"

#include "capi/arguments.hpp"
#include "capi/checkpoints.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "core/game_rules.hpp"
#include "strategy/analysis/fast_path.hpp"
#include "strategy/arithmetic.hpp"
#include "strategy/base_unit.hpp"
#include "strategy/callables.hpp"
#include "strategy/stakes.hpp"

#include <optional>
#include <utility>

namespace varnel {

namespace {

const capi::Signature<4> simulator_signature{
    "Varnel_Simulator",
    "Varnel.Varnel_Simulator",
    {"base_unit", "initial_balance", "goal", "max_loss"},
    capi::Where{},
};

// balance >= (initial_balance - max_loss) + round(covered_streets * stake_growth**(counter - 1) *
// base_unit, 2), in that order: one statement per step, as C++ leaves the order of evaluating
// arguments open.
bool next_stake_fits(PyObject* module, PyObject* balance, PyObject* initial_balance,
                     PyObject* max_loss, PyObject* counter, PyObject* base_unit) {
  capi::Ref threshold = placing_threshold(module, initial_balance, max_loss, counter, base_unit);
  return capi::compare(balance, threshold.get(), Py_GE);
}

capi::Ref simulate_generic(PyObject* module, PyObject* base_unit, PyObject* initial_balance_arg,
                           PyObject* goal_arg, PyObject* max_loss_arg) {
  SimulatedRun run;
  run.initial_balance = round2(module, initial_balance_arg);
  run.balance = round2(module, run.initial_balance.get());
  run.max_loss = round2(module, max_loss_arg);
  run.goal = round2(module, goal_arg);
  refuse_non_positive_base_unit(base_unit);
  run.counter = capi::integer(1);
  run.winning_numbers = capi::call(capi::global(module, capi::name<"range">()),
                                   capi::integer(core::first_simulated_win),
                                   capi::integer(core::wheel_pockets));
  return finish_run(module, base_unit, std::move(run));
}

// A generic spin takes about a microsecond.
constexpr int spins_between_clock_reads = 256;

}  // namespace

capi::Ref finish_run(PyObject* module, PyObject* base_unit, SimulatedRun run) {
  const capi::Ref one = capi::integer(1);
  const capi::Ref lowest = capi::integer(0);
  const capi::Ref highest = capi::integer(core::highest_number);
  PyObject* initial_balance = run.initial_balance.get();
  PyObject* goal = run.goal.get();
  capi::Ref& balance = run.balance;
  capi::Ref& counter = run.counter;
  // A `random.randint` of C code (or a run in a process without bytecode on the way) runs
  // no eval loop of its own between the spins.
  capi::Checkpoints checkpoints(spins_between_clock_reads);

  while (capi::compare(balance.get(), add(initial_balance, goal).get(), Py_LT) &&
         next_stake_fits(module, balance.get(), initial_balance, run.max_loss.get(),
                         counter.get(), base_unit)) {
    capi::Ref bet_amount = total_stake(module, counter.get(), base_unit);
    balance = after_stake(module, balance.get(), bet_amount.get());
    capi::Ref random = capi::global(module, capi::name<"random">());
    capi::Ref result = capi::call(capi::attribute(random.get(), capi::name<"randint">()),
                                  lowest, highest);
    if (capi::check_status(PySequence_Contains(run.winning_numbers.get(), result.get())) == 1) {
      counter = one;
      balance = after_win(module, balance.get(), bet_amount.get());
    } else {
      counter = add(counter.get(), one.get());
    }
    checkpoints.pass();
  }
  const bool reached = capi::compare(balance.get(), add(initial_balance, goal).get(), Py_GE);
  return capi::Ref::borrow(reached ? capi::name<"yes">() : capi::name<"no">());
}

PyObject* Varnel_Simulator(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable(simulator_signature.qualified_name, simulator_signature.defined, [&] {
    const auto [base_unit, initial_balance, goal, max_loss] =
        capi::take_arguments(simulator_signature, args, kwargs);
    if (std::optional<capi::Ref> answer = simulate_fast(
            module, {base_unit.get(), initial_balance.get(), goal.get(), max_loss.get()})) {
      return *std::move(answer);
    }
    return simulate_generic(module, base_unit.get(), initial_balance.get(), goal.get(),
                            max_loss.get());
  });
}

}  // namespace varnel
