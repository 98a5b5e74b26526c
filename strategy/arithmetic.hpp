// The interpreter's generic number arithmetic, in the shapes the strategy's formulas use.
// Operands stay on the side the formulas write them, so user types and Decimal contexts
// see exactly the operations a Python transcription would make.
#pragma once

#include "capi/calls.hpp"
#include "capi/globals.hpp"

namespace varnel {

inline capi::Ref add(PyObject* left, PyObject* right, capi::Where where = {}) {
  return capi::check(PyNumber_Add(left, right), where);
}
inline capi::Ref subtract(PyObject* left, PyObject* right, capi::Where where = {}) {
  return capi::check(PyNumber_Subtract(left, right), where);
}
inline capi::Ref multiply(PyObject* left, PyObject* right, capi::Where where = {}) {
  return capi::check(PyNumber_Multiply(left, right), where);
}
inline capi::Ref divide(PyObject* left, PyObject* right, capi::Where where = {}) {
  return capi::check(PyNumber_TrueDivide(left, right), where);
}
inline capi::Ref power(PyObject* base, PyObject* exponent, capi::Where where = {}) {
  return capi::check(PyNumber_Power(base, exponent, Py_None), where);
}

// round(value, 2), with `round` looked up as module code looks it up.
inline capi::Ref round2(PyObject* module, PyObject* value, capi::Where where = {}) {
  capi::Ref two = capi::integer(2, where);
  return capi::call({capi::global(module, capi::name<"round">(where), where), where}, value, two);
}

}  // namespace varnel
