// The two stakes of progression level `counter`: per street 11**(counter - 1) * base_unit,
// unrounded; in total round(11**counter * base_unit, 2).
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

}  // namespace varnel
