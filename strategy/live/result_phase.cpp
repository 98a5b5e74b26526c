// The accounting side of a live run: the result phase of each iteration, the outcome of the
// run, and the records and summary e-mail handed to the host at its end.
#include "strategy/live/phases.hpp"

#include "sender_address.hpp"  // generated: VARNEL_SENDER_ADDRESS

#include "capi/globals.hpp"
#include "strategy/host.hpp"
#include "strategy/stakes.hpp"

namespace varnel::live {

namespace {

// A win credits (street_payout + 1) * (bet_amount / covered_streets): the winning street's
// stake and its payout.
void credit_win(RunState& run) {
  const capi::Ref one = capi::integer(1);
  if (capi::compare(run.counter.get(), one.get(), Py_EQ)) {
    run.win_on_first = one;
  }
  run.counter = one;
  run.balance = after_win(run.module, run.balance.get(), run.bet_amount.get());
}

// A loss moves one level up; the stake was deducted when it was placed.
void count_loss(RunState& run) {
  capi::Ref one = capi::integer(1);
  run.counter = add(run.counter.get(), one.get());
  run.win_on_first = capi::integer(0);
}

}  // namespace

void read_result(RunState& run) {
  if (!capi::is_true(call_host<"bet_time_closed">(run.module, run.casino, run.table).get())) {
    return;
  }
  if (!capi::is_true(call_host<"can_I_bet">(run.module, run.casino, run.table).get())) {
    return;
  }
  capi::Ref one = capi::integer(1);
  run.spin = add(run.spin.get(), one.get());
  capi::Ref wheel = capi::integer(1);
  run.result = call_host<"result_check">(run.module, run.casino, run.table, wheel);
  if (capi::check_status(PySequence_Contains(run.winning_numbers.get(), run.result.get())) == 1) {
    credit_win(run);
  } else {
    count_loss(run);
  }
}

capi::Ref name_outcome(RunState& run) {
  capi::Ref target = add(run.initial_balance, run.goal);
  if (capi::compare(run.balance.get(), target.get(), Py_GE)) {
    return capi::Ref::borrow(capi::name<"Won">());
  }
  capi::Ref threshold = placing_threshold(run.module, run.initial_balance, run.max_loss,
                                          run.counter.get(), run.base_unit);
  if (capi::compare(run.balance.get(), threshold.get(), Py_LT) &&
      capi::compare(run.balance.get(), run.initial_balance, Py_NE)) {
    return capi::Ref::borrow(capi::name<"Lost">());
  }
  capi::Ref per_street = street_stake(run.counter.get(), run.base_unit);
  capi::Ref largest = table_maximum(run.module, run.casino, run.table);
  if (capi::compare(per_street.get(), largest.get(), Py_GT)) {
    return capi::Ref::borrow(capi::name<"Table Limit">());
  }
  return capi::Ref::borrow(capi::name<"Tied">());
}

void hand_over_records(RunState& run, PyObject* total_time, PyObject* formatted_date) {
  call_host<"save_balance">(run.module, run.spins);
  call_host<"save_balance">(run.module, run.balances);
  capi::Ref record = capi::check(Py_BuildValue(
      "[OOOOOOOOO]", formatted_date, run.casino, capi::name<"varnel">(), run.base_unit,
      run.initial_balance, run.goal, run.balance.get(), run.result.get(), total_time));
  call_host<"save_data">(run.module, record);
  capi::Ref host = capi::global(run.module, capi::name<"Dravik">());
  capi::Ref send_email = capi::attribute(host.get(), capi::name<"send_email">());
  capi::Ref sender = capi::text(VARNEL_SENDER_ADDRESS);
  capi::call_with_keyword(send_email, capi::name<"from_addr">(), sender.get(), run.casino,
                          run.table, run.to_addr, run.result, run.currency, run.base_unit,
                          run.initial_balance, run.balance, run.goal, total_time,
                          capi::name<"varnel">());
}

}  // namespace varnel::live
