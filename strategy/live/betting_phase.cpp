// The betting phase of an iteration: when bets can be placed, a point of the balance history,
// the statistics window's update, one of the three placements, and the deduction of the
// spin's stake.
#include "strategy/live/phases.hpp"

#include "capi/checkpoints.hpp"
#include "capi/globals.hpp"
#include "core/game_rules.hpp"
#include "strategy/host.hpp"
#include "strategy/live/waiting.hpp"
#include "strategy/stakes.hpp"

#include <optional>
#include <tuple>
#include <utility>

namespace varnel::live {

namespace {

constexpr Py_ssize_t pair_size = 2;

capi::Ref take_item(PyObject* iterator, Py_ssize_t taken, capi::Where where) {
  std::optional<capi::Ref> item = capi::next_item(iterator, where);
  if (!item) {
    capi::raise(PyExc_ValueError, where, "need more than %zd value%.1s to unpack", taken,
                taken == 1 ? "" : "s");
  }
  return *std::move(item);
}

// `first, second = value`: exactly two items, with this module's wording for a wrong count.
// Tested against unpack_pair of tests/shared/oracles/live_run.py.
std::pair<capi::Ref, capi::Ref> unpack_pair(PyObject* value, capi::Where where = {}) {
  // The interpreter's own message for a value that cannot be iterated at all, which is what
  // iter() refuses without running any code.
  if (Py_TYPE(value)->tp_iter == nullptr && !PySequence_Check(value)) {
    capi::raise(PyExc_TypeError, where, "cannot unpack non-iterable %.200s object",
                Py_TYPE(value)->tp_name);
  }
  capi::Ref iterator = capi::iterate(value, where);
  capi::Ref first = take_item(iterator.get(), 0, where);
  capi::Ref second = take_item(iterator.get(), 1, where);
  if (capi::next_item(iterator.get(), where)) {
    capi::raise(PyExc_ValueError, where, "too many values to unpack (expected %zd)", pair_size);
  }
  return {std::move(first), std::move(second)};
}

void record_point(RunState& run, capi::Where where = {}) {
  capi::Ref one = capi::integer(1, where);
  capi::Ref x = subtract(run.spin.get(), one.get(), where);
  capi::check_status(PyList_Append(run.spins.get(), x.get()), where);
  capi::check_status(PyList_Append(run.balances.get(), run.balance.get()), where);
}

// The statistics window is shown the run's own history lists and the stake about to be placed.
void update_stats_window(RunState& run) {
  capi::Ref update = capi::attribute(assigned_stats_window(run), capi::name<"update_graph">());
  capi::Ref coming_stake = total_stake(run.module, run.counter.get(), run.base_unit);
  capi::call(update, capi::name<"varnel">(), run.spins, run.balances, coming_stake);
  capi::call(capi::attribute(assigned_stats_window(run), capi::name<"keep_alive">()));
}

capi::Ref ask_method(RunState& run, PyObject* total, capi::Where where = {}) {
  capi::Ref streets_bet = capi::integer(core::covered_streets, where);
  return call_host<"optimize_bet_placement">({run.module, where}, run.casino, run.table,
                                             run.currency, streets_bet, total, run.version);
}

// `for _ in range(times): ...`, with `range` looked up as module code looks it up.
template <class Body>
void repeat(PyObject* module, PyObject* times, Body&& body, capi::Where where = {}) {
  capi::Ref repeats =
      capi::call({capi::global(module, capi::name<"range">(where), where), where}, times);
  capi::Ref iterator = capi::iterate(repeats.get(), where);
  while (capi::next_item(iterator.get(), where)) {
    body();
  }
}

void click_street(RunState& run, PyObject* street) {
  call_host<"click_on_triple">(run.module, run.casino, run.table, street);
  sleep_for(run.module, 0.1);
}

// The host names the chips of one street's stake; each street gets all of its chips of one
// value before the next street, chip value by chip value.
void place_chip_combination(RunState& run) {
  capi::Ref per_street = street_stake(run.counter.get(), run.base_unit);
  capi::Ref per_street_rounded = round2(run.module, per_street.get());
  run.unit_counts_dict =
      call_host<"find_best_combination">(run.module, run.casino, run.table, run.currency,
                                         per_street_rounded, run.version);
  capi::Ref items = capi::call(capi::attribute(run.unit_counts_dict.get(), capi::name<"items">()));
  capi::Ref pairs = capi::iterate(items.get());
  while (std::optional<capi::Ref> pair = capi::next_item(pairs.get())) {
    const auto [base_unit_1, count] = unpack_pair(pair->get());
    call_host<"click_at_base_unit">(run.module, run.casino, run.table, run.currency, base_unit_1,
                                    run.balance, run.initial_balance, run.version);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(run.streets.get()); ++i) {
      capi::Ref street = capi::Ref::borrow(PyList_GET_ITEM(run.streets.get(), i));
      repeat(run.module, count.get(), [&] { click_street(run, street.get()); });
    }
  }
}

constexpr int steps_between_clock_reads = 1024;

// The host's plan: step i puts chip bets[i] on every street (none for 0), then presses the
// double action doubles[i] times. Each index is read again where the step uses it.
void place_chips_and_doubles(RunState& run) {
  const capi::Ref zero = capi::integer(0);
  capi::Ref range = capi::global(run.module, capi::name<"range">());
  capi::Ref len = capi::global(run.module, capi::name<"len">());
  capi::Ref size = capi::call(len, run.bets);
  capi::Ref indices = capi::call(range, size);
  capi::Ref steps = capi::iterate(indices.get());
  // A step of no chip and no double runs no bytecode, and a plan may hold many.
  capi::Checkpoints checkpoints(steps_between_clock_reads);
  while (std::optional<capi::Ref> i = capi::next_item(steps.get())) {
    capi::Ref chip = capi::check(PyObject_GetItem(run.bets.get(), i->get()));
    if (capi::compare(chip.get(), zero.get(), Py_NE)) {
      chip = capi::check(PyObject_GetItem(run.bets.get(), i->get()));
      call_host<"click_at_base_unit">(run.module, run.casino, run.table, run.currency, chip,
                                      run.balance, run.initial_balance, run.version);
      for (Py_ssize_t s = 0; s < PyList_GET_SIZE(run.streets.get()); ++s) {
        capi::Ref street = capi::Ref::borrow(PyList_GET_ITEM(run.streets.get(), s));
        click_street(run, street.get());
      }
    }
    capi::Ref doubling = capi::check(PyObject_GetItem(run.doubles.get(), i->get()));
    if (capi::compare(doubling.get(), zero.get(), Py_NE)) {
      doubling = capi::check(PyObject_GetItem(run.doubles.get(), i->get()));
      repeat(run.module, doubling.get(), [&] {
        call_host<"click_at_double">(run.module, run.casino, run.table, run.initial_balance,
                                     run.version);
        sleep_for(run.module, 0.2);
      });
    }
    checkpoints.pass();
  }
}

void place(RunState& run) {
  const capi::Ref one = capi::integer(1);
  if (capi::compare(run.counter.get(), one.get(), Py_EQ) &&
      capi::compare(run.win_on_first.get(), one.get(), Py_EQ)) {
    call_host<"click_at_repeat">(run.module, run.casino, run.table, run.initial_balance,
                                 run.version);
    return;
  }
  capi::Ref total;
  if (capi::compare(run.counter.get(), one.get(), Py_EQ)) {
    capi::Ref streets = capi::integer(core::covered_streets);
    capi::Ref stake = multiply(run.base_unit, streets.get());
    total = round2(run.module, stake.get());
  } else {
    total = total_stake(run.module, run.counter.get(), run.base_unit);
  }
  capi::Ref old_way = capi::text("Old way");
  if (capi::compare(ask_method(run, total.get()).get(), old_way.get(), Py_EQ)) {
    place_chip_combination(run);
    return;
  }
  // The first answer is dropped; the plan is the second answer to the same question.
  std::tie(run.bets, run.doubles) = unpack_pair(ask_method(run, total.get()).get());
  place_chips_and_doubles(run);
}

}  // namespace

void place_bets(RunState& run) {
  if (!capi::is_true(call_host<"can_I_bet">(run.module, run.casino, run.table).get())) {
    return;
  }
  record_point(run);
  if (!run.just_start && capi::is_true(run.liveStats)) {
    update_stats_window(run);
  }
  place(run);
  run.bet_amount = total_stake(run.module, run.counter.get(), run.base_unit);
  run.balance = after_stake(run.module, run.balance.get(), run.bet_amount.get());
}

}  // namespace varnel::live
