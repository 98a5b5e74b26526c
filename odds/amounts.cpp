/*
 * Turns the Python arguments of a call into the doubles and ints of an OddsSettings, a session
 * count or an AmountList. A single value takes the same path each time: a capi helper checks its
 * type, broken_rule() judges the number, and refuse() throws with the object as the caller passed
 * it. settings_of() checks its arguments one after another, so the first bad one is the one
 * reported. The items of a list are converted but held to no rule here.
 */
#include "odds/amounts.hpp"

#include "capi/errors.hpp"
#include "capi/outcome.hpp"
#include "core/game_rules.hpp"

#include <string>
#include <utility>

namespace varnel::odds::module {

namespace {

[[noreturn]] void refuse(const capi::Callable& callable, Setting setting,
                         const std::string& rule, PyObject* value) {
  // The rule continues the sentence: for a base unit of -1, "must be more than 0" gives "odds()
  // argument 'base_unit' must be more than 0, got -1".
  capi::raise(PyExc_ValueError, callable.defined, "%s() argument '%s' %s, got %R", callable.name,
              keyword_of(setting), rule.c_str(), value);
}

// An int or None where one is meant, with the interpreter's own message otherwise.
int whole_multiplier(const capi::Callable& callable, PyObject* value) {
  // Null means the argument was not passed.
  if (value == nullptr) {
    return core::stake_growth;
  }
  const long long whole = capi::whole_argument(callable, "multiplier", value);
  // Judged before the narrowing to int: 4294967298 would come out of the cast as 2, a valid
  // multiplier.
  if (const auto rule = broken_rule(Setting::multiplier, static_cast<double>(whole))) {
    refuse(callable, Setting::multiplier, *rule, value);
  }
  return static_cast<int>(whole);
}

}  // namespace

double amount(const capi::Callable& callable, Setting setting, PyObject* value) {
  const double converted = capi::amount_argument(callable, keyword_of(setting), value);
  if (const auto rule = broken_rule(setting, converted)) {
    refuse(callable, setting, *rule, value);
  }
  return converted;
}

OddsSettings settings_of(const capi::Callable& callable, PyObject* base_unit,
                         PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                         PyObject* table_maximum, PyObject* stake_multiplier) {
  OddsSettings settings;
  if (base_unit != nullptr) {
    settings.base_unit = amount(callable, Setting::base_unit, base_unit);
  }
  settings.initial_balance = amount(callable, Setting::initial_balance, initial_balance);
  if (goal != nullptr) {
    settings.goal = amount(callable, Setting::goal, goal);
  }
  if (max_loss != nullptr) {
    settings.max_loss = amount(callable, Setting::max_loss, max_loss);
  }
  if (table_maximum != nullptr && table_maximum != Py_None) {
    // bool is a subclass of int, so True would pass PyLong_Check alone. The type is tested here so
    // that the message can offer None.
    if (!PyFloat_Check(table_maximum) &&
        (!PyLong_Check(table_maximum) || PyBool_Check(table_maximum))) {
      capi::raise(PyExc_TypeError, callable.defined,
                  "%s() argument 'table_max' must be int, float or None, not %.200s",
                  callable.name, Py_TYPE(table_maximum)->tp_name);
    }
    settings.table_max = amount(callable, Setting::table_max, table_maximum);
  }
  settings.multiplier = whole_multiplier(callable, stake_multiplier);
  return settings;
}

int sessions_of(const capi::Callable& callable, PyObject* sessions) {
  const long long whole = capi::whole_argument(callable, "sessions", sessions);
  if (const auto rule = broken_rule(Setting::sessions, static_cast<double>(whole))) {
    refuse(callable, Setting::sessions, *rule, sessions);
  }
  return static_cast<int>(whole);
}

void check_season(const capi::Callable& callable, const OddsSettings& settings,
                  PyObject* max_loss) {
  if (const auto broken = broken_season_rule(settings)) {
    refuse(callable, broken->setting, broken->rule, max_loss);
  }
}

AmountList amount_list(const capi::Callable& callable, const char* parameter, PyObject* iterable) {
  // A TypeError leaves `listed` empty and is replaced below by one that names the parameter.
  std::optional<capi::Ref> listed =
      capi::unless_raised(PySequence_List(iterable), PyExc_TypeError, callable.defined);
  if (!listed) {
    capi::raise(PyExc_TypeError, callable.defined,
                "%s() argument '%s' must be an iterable of ints or floats, not %.200s",
                callable.name, parameter, Py_TYPE(iterable)->tp_name);
  }
  AmountList list{*std::move(listed), {}};
  const Py_ssize_t count = PyList_GET_SIZE(list.listed.get());
  for (Py_ssize_t index = 0; index < count; ++index) {
    // amounts[i] is the value of item i of `listed`, so a result can be traced back to the
    // caller's own object.
    list.amounts.push_back(
        capi::amount_argument(callable, parameter, PyList_GET_ITEM(list.listed.get(), index)));
  }
  return list;
}

}  // namespace varnel::odds::module
