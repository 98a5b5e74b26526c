// The stake progression in the interpreter's generic arithmetic, on the objects as passed:
// the two stakes of level `counter` (per street stake_growth**(counter - 1) * base_unit,
// unrounded; in total round(covered_streets * stake_growth**(counter - 1) * base_unit, 2),
// the integer factor exact) and the balance after a stake and after a win.
// core/stake_ladder.hpp is the same on doubles.
#pragma once

#include "core/game_rules.hpp"
#include "strategy/arithmetic.hpp"

namespace varnel {

// stake_growth**(counter - 1), an int.
inline capi::Ref growth_factor(PyObject* counter, capi::Where where = {}) {
  capi::Ref growth = capi::integer(core::stake_growth, where);
  capi::Ref one = capi::integer(1, where);
  capi::Ref level_below = subtract(counter, one.get(), where);
  return power(growth.get(), level_below.get(), where);
}

inline capi::Ref street_stake(PyObject* counter, PyObject* base_unit, capi::Where where = {}) {
  capi::Ref factor = growth_factor(counter, where);
  return multiply(factor.get(), base_unit, where);
}

inline capi::Ref total_stake(PyObject* module, PyObject* counter, PyObject* base_unit,
                             capi::Where where = {}) {
  capi::Ref streets = capi::integer(core::covered_streets, where);
  capi::Ref street_factor = growth_factor(counter, where);
  capi::Ref factor = multiply(streets.get(), street_factor.get(), where);
  capi::Ref stake = multiply(factor.get(), base_unit, where);
  return round2(module, stake.get(), where);
}

// (initial_balance - max_loss) + total_stake(counter), the subtraction first:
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
  return round2(module, placed.get(), where);
}

// round(balance + (street_payout + 1) * (stake / covered_streets), 2): the winning street's
// stake and payout, onto the balance left after the stake.
inline capi::Ref after_win(PyObject* module, PyObject* balance, PyObject* stake,
                           capi::Where where = {}) {
  capi::Ref streets = capi::integer(core::covered_streets, where);
  capi::Ref returned = capi::integer(core::street_payout + 1, where);
  capi::Ref street_share = divide(stake, streets.get(), where);
  capi::Ref payout = multiply(returned.get(), street_share.get(), where);
  capi::Ref credited = add(balance, payout.get(), where);
  return round2(module, credited.get(), where);
}

}  // namespace varnel
