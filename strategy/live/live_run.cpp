// One live run (Varnel_Strategy): the set-up, the loop of betting phase, result phase and
// one-second pause while the continuation test holds, and the tear-down that names the
// outcome and hands the run's records to the host. Every name is looked up in the module's
// namespace when it is used, so a host can rebind Varnel.Dravik, Varnel.time and the others.
// With betting_phase.cpp, result_phase.cpp and open_street.cpp, tested against
// Varnel_Strategy of tests/shared/oracles/live_run.py.
#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/checkpoints.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "core/game_rules.hpp"
#include "strategy/base_unit.hpp"
#include "strategy/host.hpp"
#include "strategy/live/phases.hpp"
#include "strategy/live/waiting.hpp"
#include "strategy/stakes.hpp"

namespace varnel {

namespace {

const capi::Signature<11> signature{
    "Varnel_Strategy",
    "Varnel.Varnel_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number",
     "to_addr", "version", "liveStats"},
    capi::Where{},
};

}  // namespace

namespace live {

namespace {

capi::Ref time_now(PyObject* module, capi::Where where = {}) {
  capi::Ref time = capi::global(module, capi::name<"time">(where), where);
  return capi::call({capi::attribute(time.get(), capi::name<"time">(where), where), where});
}

// range(first, stop), with `range` looked up as module code looks it up, ready to iterate.
capi::Ref iterate_range(PyObject* module, int first, int stop, capi::Where where = {}) {
  capi::Ref range = capi::global(module, capi::name<"range">(where), where);
  capi::Ref numbers = capi::call({range, where}, capi::integer(first, where),
                                 capi::integer(stop, where));
  return capi::iterate(numbers.get(), where);
}

// [s for s in range(1, 13) if s != number]
capi::Ref streets_bet(PyObject* module, PyObject* number, capi::Where where = {}) {
  capi::Ref streets = capi::check(PyList_New(0), where);
  capi::Ref candidates = iterate_range(module, 1, 13, where);
  while (std::optional<capi::Ref> street = capi::next_item(candidates.get(), where)) {
    if (capi::compare(street->get(), number, Py_NE, where)) {
      capi::check_status(PyList_Append(streets.get(), street->get()), where);
    }
  }
  return streets;
}

// street_numbers * number - offset, computed afresh for each n as the condition below spells
// it.
capi::Ref street_member(PyObject* number, int offset, capi::Where where = {}) {
  capi::Ref per_street = capi::integer(core::street_numbers, where);
  capi::Ref highest = multiply(per_street.get(), number, where);
  if (offset == 0) {
    return highest;
  }
  capi::Ref difference = capi::integer(offset, where);
  return subtract(highest.get(), difference.get(), where);
}

// [n for n in range(1, 37) if n != 3*number - 2 and n != 3*number - 1 and n != 3*number],
// with 37 the wheel_pockets and 3 the street_numbers.
capi::Ref numbers_covered(PyObject* module, PyObject* number, capi::Where where = {}) {
  capi::Ref numbers = capi::check(PyList_New(0), where);
  capi::Ref candidates = iterate_range(module, 1, core::wheel_pockets, where);
  while (std::optional<capi::Ref> candidate = capi::next_item(candidates.get(), where)) {
    bool covered = true;
    for (int offset = core::street_numbers - 1; offset >= 0; --offset) {
      capi::Ref member = street_member(number, offset, where);
      if (!capi::compare(candidate->get(), member.get(), Py_NE, where)) {
        covered = false;
        break;
      }
    }
    if (covered) {
      capi::check_status(PyList_Append(numbers.get(), candidate->get()), where);
    }
  }
  return numbers;
}

// While the host's pre-start check holds: mute once, speak twice 7 seconds apart once, and
// poll again without a pause.
void wait_while_light(RunState& run) {
  bool mute_called = false;
  bool message_told = false;
  while (capi::is_true(call_host<"is_light">(run.module, run.casino, run.table).get())) {
    if (!mute_called) {
      call_host<"mute">(run.module, run.casino, run.table);
      mute_called = true;
    }
    if (!message_told) {
      call_host<"speak_message">(run.module);
      sleep_for(run.module, 7);
      call_host<"speak_message">(run.module);
      message_told = true;
    }
    capi::check_signals();
  }
}

// The statistics window starts from the point (0, initial_balance), on lists of its own.
void open_stats_window(RunState& run) {
  capi::Ref sparkel = capi::global(run.module, capi::name<"sparkel">());
  capi::Ref window_type = capi::attribute(sparkel.get(), capi::name<"Sparkel">());
  run.stats_window = capi::call(window_type, capi::text("Live Stats"), capi::name<"varnel">(),
                                capi::text("assets/Dravik_logo.ico"), run.initial_balance);
  capi::Ref update = capi::attribute(run.stats_window->get(), capi::name<"update_graph">());
  capi::Ref first_x = capi::check(Py_BuildValue("[i]", 0));
  capi::Ref first_balance = capi::check(Py_BuildValue("[O]", run.initial_balance));
  capi::Ref no_stake = capi::integer(0);
  capi::call(update, capi::name<"varnel">(), first_x, first_balance, no_stake);
  capi::call(capi::attribute(run.stats_window->get(), capi::name<"keep_alive">()));
}

// Below the goal, above the stop-loss after losing the coming stake, and within the table's
// maximum per street (asked afresh), evaluated left to right.
bool continues(RunState& run) {
  capi::Ref target = add(run.initial_balance, run.goal);
  if (!capi::compare(run.balance.get(), target.get(), Py_LT)) {
    return false;
  }
  capi::Ref threshold = placing_threshold(run.module, run.initial_balance, run.max_loss,
                                          run.counter.get(), run.base_unit);
  if (!capi::compare(run.balance.get(), threshold.get(), Py_GE)) {
    return false;
  }
  capi::Ref per_street = street_stake(run.counter.get(), run.base_unit);
  capi::Ref largest = table_maximum(run.module, run.casino, run.table);
  return capi::compare(per_street.get(), largest.get(), Py_LE);
}

void close_stats_window(RunState& run) {
  capi::Ref update = capi::attribute(assigned_stats_window(run), capi::name<"update_graph">());
  capi::Ref no_stake = capi::integer(0);
  capi::call(update, capi::name<"varnel">(), run.spins, run.balances, no_stake);
  capi::call(capi::attribute(assigned_stats_window(run), capi::name<"keep_alive">()));
}

// Dravik.format_time(int(end - start)): the duration truncated to whole seconds.
capi::Ref format_duration(RunState& run) {
  capi::Ref end = time_now(run.module);
  capi::Ref to_int = capi::global(run.module, capi::name<"int">());
  capi::Ref elapsed = subtract(end.get(), run.start.get());
  capi::Ref seconds = capi::call(to_int, elapsed);
  return call_host<"format_time">(run.module, seconds);
}

// datetime.now().strftime("%d/%m/%Y"): the local date of the run's end.
capi::Ref format_date(PyObject* module) {
  capi::Ref datetime = capi::global(module, capi::name<"datetime">());
  capi::Ref current_date = capi::call(capi::attribute(datetime.get(), capi::name<"now">()));
  return capi::call(capi::attribute(current_date.get(), capi::name<"strftime">()),
                    capi::text("%d/%m/%Y"));
}

void play(RunState& run) {
  run.start = time_now(run.module);
  run.balance = capi::Ref::borrow(run.initial_balance);
  run.bet_amount = round2(run.module, run.base_unit);
  run.spins = capi::check(PyList_New(0));
  run.balances = capi::check(PyList_New(0));
  run.spin = capi::integer(1);
  run.counter = capi::integer(1);
  run.win_on_first = capi::integer(0);
  run.just_start = true;
  run.streets = streets_bet(run.module, run.number.get());
  run.winning_numbers = numbers_covered(run.module, run.number.get());
  wait_while_light(run);
  if (capi::is_true(run.liveStats)) {
    open_stats_window(run);
  }

  while (continues(run)) {
    place_bets(run);
    read_result(run);
    sleep_for(run.module, 1);
    run.just_start = false;
  }

  capi::Ref one = capi::integer(1);
  capi::Ref last_x = subtract(run.spin.get(), one.get());
  capi::check_status(PyList_Append(run.spins.get(), last_x.get()));
  capi::check_status(PyList_Append(run.balances.get(), run.balance.get()));
  if (capi::is_true(run.liveStats)) {
    close_stats_window(run);
  }
  run.result = name_outcome(run);
  capi::Ref total_time = format_duration(run);
  capi::Ref formatted_date = format_date(run.module);
  hand_over_records(run, total_time.get(), formatted_date.get());
  if (capi::is_true(run.liveStats)) {
    capi::call(capi::attribute(assigned_stats_window(run), capi::name<"run">()));
  }
}

}  // namespace

}  // namespace live

PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    const auto [casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                to_addr, version, liveStats] = capi::take_arguments(signature, args, kwargs);
    live::RunState run{.module = module,
                       .casino = casino.get(),
                       .table = table.get(),
                       .currency = currency.get(),
                       .base_unit = base_unit.get(),
                       .initial_balance = initial_balance.get(),
                       .goal = goal.get(),
                       .max_loss = max_loss.get(),
                       .to_addr = to_addr.get(),
                       .version = version.get(),
                       .liveStats = liveStats.get()};
    refuse_non_positive_base_unit(base_unit.get());
    run.number = live::settle_open_street(module, number.get());
    live::play(run);
    return capi::Ref::borrow(Py_None);
  });
}

}  // namespace varnel
