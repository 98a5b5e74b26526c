#include "odds/amounts.hpp"

#include "capi/errors.hpp"
#include "core/game_rules.hpp"

#include <limits>

namespace varnel::odds::module {

namespace {

[[noreturn]] void refuse(const char* function, Setting setting, const std::string& rule,
                         PyObject* value) {
  capi::raise(PyExc_ValueError, {}, "%s() argument '%s' %s, got %R", function,
              keyword_of(setting), rule.c_str(), value);
}

// An int or None where one is meant, with the interpreter's own message otherwise.
int whole_multiplier(PyObject* value, const char* function) {
  if (value == nullptr) {
    return core::stake_growth;
  }
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    capi::raise(PyExc_TypeError, {}, "%s() argument 'multiplier' must be int, not %.200s",
                function, Py_TYPE(value)->tp_name);
  }
  int overflow = 0;
  const long long whole = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (whole == -1 && PyErr_Occurred()) {
    capi::throw_error();
  }
  const double size = overflow != 0 ? overflow * std::numeric_limits<double>::infinity()
                                    : static_cast<double>(whole);
  if (const auto rule = broken_rule(Setting::multiplier, size)) {
    refuse(function, Setting::multiplier, *rule, value);
  }
  return static_cast<int>(whole);
}

}  // namespace

double any_amount(PyObject* value, const char* function, const char* parameter) {
  if (PyFloat_Check(value)) {
    return PyFloat_AS_DOUBLE(value);
  }
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    capi::raise(PyExc_TypeError, {}, "%s() argument '%s' must be int or float, not %.200s",
                function, parameter, Py_TYPE(value)->tp_name);
  }
  // The conversion Python's int-and-float arithmetic makes; beyond the doubles an infinity,
  // which the rules refuse by its size.
  const double converted = PyLong_AsDouble(value);
  if (converted == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
      capi::throw_error();
    }
    PyErr_Clear();
    int sign = 0;  // -1 or 1: the int lies beyond any long long
    PyLong_AsLongLongAndOverflow(value, &sign);
    return sign * std::numeric_limits<double>::infinity();
  }
  return converted;
}

double amount(PyObject* value, const char* function, Setting setting) {
  const double converted = any_amount(value, function, keyword_of(setting));
  if (const auto rule = broken_rule(setting, converted)) {
    refuse(function, setting, *rule, value);
  }
  return converted;
}

OddsSettings settings_of(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss, PyObject* table_maximum, PyObject* stake_multiplier,
                         const char* function) {
  OddsSettings settings;
  if (base_unit != nullptr) {
    settings.base_unit = amount(base_unit, function, Setting::base_unit);
  }
  settings.initial_balance = amount(initial_balance, function, Setting::initial_balance);
  settings.goal = amount(goal, function, Setting::goal);
  settings.max_loss = amount(max_loss, function, Setting::max_loss);
  if (table_maximum != nullptr && table_maximum != Py_None) {
    if (!PyFloat_Check(table_maximum) &&
        (!PyLong_Check(table_maximum) || PyBool_Check(table_maximum))) {
      capi::raise(PyExc_TypeError, {},
                  "%s() argument 'table_max' must be int, float or None, not %.200s", function,
                  Py_TYPE(table_maximum)->tp_name);
    }
    settings.table_max = amount(table_maximum, function, Setting::table_max);
  }
  settings.multiplier = whole_multiplier(stake_multiplier, function);
  return settings;
}

}  // namespace varnel::odds::module
