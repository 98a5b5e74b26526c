// Comparisons as the interpreter evaluates `a < b` in a condition: the rich comparison, then
// the truth of its result. Unlike PyObject_RichCompareBool there is no identity shortcut, so
// `balance != initial_balance` asks the objects even when they are one and the same.
#pragma once

#include "capi/calls.hpp"

namespace varnel::live {

inline bool holds(PyObject* left, int operation, PyObject* right, capi::Where where = {}) {
  capi::Ref outcome = capi::check(PyObject_RichCompare(left, right, operation), where);
  return capi::is_true(outcome.get(), where);
}

}  // namespace varnel::live
