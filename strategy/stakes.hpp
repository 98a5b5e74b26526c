// The stake progression in the interpreter's generic arithmetic, on the objects as passed:
// the two stakes of level `counter` (per street 11**(counter - 1) * base_unit, unrounded; in
// total round(11**counter * base_unit, 2)) and the balance after a stake and after a win.
// core/stake_ladder.hpp is the same on doubles; the two change together.
#pragma once

#include "strategy/arithmetic.hpp"

namespace varnel {

inline capi::Ref street_stake(PyObject* counter, PyObject* base_unit, capi::Where where = {}) {
  capi::Ref eleven = capi::integer(11, where);
  capi::Ref one = capi::integer(1, where);
  capi::Ref level_below = subtract(counter, one.get(), where);
  capi::Ref factor = power(eleven.get(), level_below.get(), where);
  return multiply(factor.get(), base_unit, where);
}

inline capi::Ref total_stake(PyObject* module, PyObject* counter, PyObject* base_unit,
                             capi::Where where = {}) {
  capi::Ref eleven = capi::integer(11, where);
  capi::Ref factor = power(eleven.get(), counter, where);
  capi::Ref stake = multiply(factor.get(), base_unit, where);
  return round_cents(module, stake.get(), where);
}

// (initial_balance - max_loss) + round(11**counter * base_unit, 2), the subtraction first:
// the least balance at which the coming stake is placed, the stop-loss line still kept
// after losing it.
inline capi::Ref placing_threshold(PyObject* module, PyObject* initial_balance,
                                   PyObject* max_loss, PyObject* counter, PyObject* base_unit,
                                   capi::Where where = {}) {
  capi::Ref stop_loss_line = subtract(initial_balance, max_loss, where);
  capi::Ref coming_stake = total_stake(module, counter, base_unit, where);
  return add(stop_loss_line.get(), coming_stake.get(), where);
}

// round(balance - stake, 2): the balance once the stake is placed.
inline capi::Ref after_stake(PyObject* module, PyObject* balance, PyObject* stake,
                             capi::Where where = {}) {
  capi::Ref placed = subtract(balance, stake, where);
  return round_cents(module, placed.get(), where);
}

// round(balance + 12 * (stake / 11), 2): a win pays one street's stake more than the total
// staked, onto the balance left after the stake.
inline capi::Ref after_win(PyObject* module, PyObject* balance, PyObject* stake,
                           capi::Where where = {}) {
  capi::Ref eleven = capi::integer(11, where);
  capi::Ref twelve = capi::integer(12, where);
  capi::Ref street_share = divide(stake, eleven.get(), where);
  capi::Ref payout = multiply(twelve.get(), street_share.get(), where);
  capi::Ref credited = add(balance, payout.get(), where);
  return round_cents(module, credited.get(), where);
}

}  // namespace varnel
