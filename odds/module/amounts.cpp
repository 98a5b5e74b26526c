/*
 * Converts Python arguments to the plain numbers of an OddsSettings. Types are checked here, as is
 * the range of the multiplier, while the size of an amount is left to the solver. Conversions run
 * in a fixed order and the first failure throws, so one call reports one bad argument.
 */
#include "odds/module/amounts.hpp"

#include "capi/errors.hpp"
#include "core/stake_ladder.hpp"

#include <limits>

namespace varnel::odds::module {

double amount(PyObject* value, const char* function, const char* parameter) {
  // A float passes through unchanged, NaN and infinities included.
  if (PyFloat_Check(value)) {
    return PyFloat_AS_DOUBLE(value);
  }
  // True and False are ints to PyLong_Check, hence the separate bool test.
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    capi::raise(PyExc_TypeError, {}, "%s() argument '%s' must be int or float, not %.200s",
                function, parameter, Py_TYPE(value)->tp_name);
  }
  // The conversion Python's int-and-float arithmetic makes; beyond the doubles an infinity,
  // which the solver refuses by its size.
  const double converted = PyLong_AsDouble(value);
  // -1.0 is also the honest result for the int -1, so only the error indicator tells the two
  // apart.
  if (converted == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
      capi::throw_error();
    }
    // Cleared before the next interpreter call, since the overflow is answered with a value:
    // 10**400 becomes infinity and -10**400 minus infinity.
    PyErr_Clear();
    int sign = 0;  // -1 or 1: the int lies beyond any long long
    PyLong_AsLongLongAndOverflow(value, &sign);
    return sign * std::numeric_limits<double>::infinity();
  }
  return converted;
}

std::optional<double> table_max(PyObject* value, const char* function) {
  if (value == nullptr || value == Py_None) {
    return std::nullopt;
  }
  // Tested before amount() so that the message can mention None.
  if (!PyFloat_Check(value) && (!PyLong_Check(value) || PyBool_Check(value))) {
    capi::raise(PyExc_TypeError, {},
                "%s() argument 'table_max' must be int, float or None, not %.200s", function,
                Py_TYPE(value)->tp_name);
  }
  return amount(value, function, "table_max");
}

int multiplier(PyObject* value, const char* function) {
  // Null means omitted; None itself fails the int check below.
  if (value == nullptr) {
    return 11;
  }
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    capi::raise(PyExc_TypeError, {}, "%s() argument 'multiplier' must be int, not %.200s",
                function, Py_TYPE(value)->tp_name);
  }
  int overflow = 0;
  const long whole = PyLong_AsLongAndOverflow(value, &overflow);
  if (overflow == 0 && whole >= core::StakeGrowth::min_multiplier &&
      whole <= core::StakeGrowth::max_multiplier) {
    return static_cast<int>(whole);
  }
  // An overflow also returns -1 but sets no exception, so 10**30 goes on to the range error just
  // as 21 does.
  if (whole == -1 && PyErr_Occurred()) {
    capi::throw_error();
  }
  capi::raise(PyExc_ValueError, {}, "%s() argument 'multiplier' must be from %d to %d, got %S",
              function, core::StakeGrowth::min_multiplier, core::StakeGrowth::max_multiplier, value);
}

OddsSettings shared_settings(PyObject* balance, PyObject* goal, PyObject* stop_loss,
                             PyObject* table_maximum, PyObject* stake_multiplier,
                             const char* function) {
  OddsSettings settings;
  settings.initial_balance = amount(balance, function, "balance");
  settings.goal = amount(goal, function, "goal");
  settings.max_loss = amount(stop_loss, function, "stop_loss");
  settings.table_max = table_max(table_maximum, function);
  settings.multiplier = multiplier(stake_multiplier, function);
  return settings;
}

}  // namespace varnel::odds::module
