#include "capi/arguments.hpp"

#include <limits>

namespace capi {

namespace {

[[noreturn]] void wrong_count(const char* name, std::size_t count, Py_ssize_t given,
                              Where defined) {
  raise(PyExc_TypeError, defined, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
        name, "exactly", static_cast<Py_ssize_t>(count), count == 1 ? "" : "s", given);
}

// Index of the parameter named by `key`, or -1.
Py_ssize_t parameter_index(PyObject* key, const char* const* parameters, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, parameters[i]) == 0) {
      return static_cast<Py_ssize_t>(i);
    }
  }
  return -1;
}

}  // namespace

void take_arguments(const char* name, const char* const* parameters, std::size_t count,
                    PyObject* args, PyObject* kwargs, Ref* bound, Where defined) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  const auto wanted = static_cast<Py_ssize_t>(count);

  // Step 1: too many by position, or not exactly N without keywords.
  if (positional > wanted || (keywords == 0 && positional != wanted)) {
    wrong_count(name, count, positional, defined);
  }

  // Step 2: positions first, then each remaining parameter by its name.
  for (Py_ssize_t i = 0; i < positional; ++i) {
    bound[i] = Ref::borrow(PyTuple_GET_ITEM(args, i));
  }
  for (Py_ssize_t i = positional; i < wanted; ++i) {
    // A key of a str subclass may run its own __eq__ during the lookup, and that may delete
    // entries: each value is owned as soon as it is found.
    Ref parameter = check(PyUnicode_FromString(parameters[i]), defined);
    PyObject* value = PyDict_GetItemWithError(kwargs, parameter.get());
    if (value == nullptr) {
      if (PyErr_Occurred()) {
        throw_error(defined);
      }
      wrong_count(name, count, i, defined);
    }
    bound[i] = Ref::borrow(value);
  }

  // Step 3: keywords left over name something that is not a remaining parameter. The dict
  // is read as it is now, after any change that the lookups made.
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) <= wanted - positional) {
    return;
  }
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      raise(PyExc_TypeError, defined, "%.200s() keywords must be strings", name);
    }
    const Py_ssize_t index = parameter_index(key, parameters, count);
    if (index >= positional) {
      continue;
    }
    if (index >= 0) {
      raise(PyExc_TypeError, defined, "%s() got multiple values for keyword argument '%U'", name,
            key);
    }
    raise(PyExc_TypeError, defined, "%s() got an unexpected keyword argument '%U'", name, key);
  }
}

OwnedKeywords own_keywords(PyObject* kwargs, Where where) {
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) {
    return {};
  }
  // First every key and value, owned; walking the dict runs no Python code.
  const Py_ssize_t count = PyDict_GET_SIZE(kwargs);
  Ref keys = check(PyTuple_New(count), where);
  OwnedKeywords owned{check(PyDict_New(), where), check(PyTuple_New(count), where)};
  Py_ssize_t position = 0;
  Py_ssize_t taken = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (taken < count && PyDict_Next(kwargs, &position, &key, &value)) {
    PyTuple_SET_ITEM(keys.get(), taken, Py_NewRef(key));
    PyTuple_SET_ITEM(owned.values.get(), taken, Py_NewRef(value));
    ++taken;
  }
  // Then the copy, from those tuples: a key that is not a str may run its own __hash__ and
  // __eq__ here (only a call made from C can pass one), but nothing it does reaches them.
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* original = PyTuple_GET_ITEM(keys.get(), i);
    Ref own_key = PyUnicode_Check(original) && !PyUnicode_CheckExact(original)
                      ? check(PyUnicode_FromObject(original), where)
                      : Ref::borrow(original);
    check_status(
        PyDict_SetItem(owned.dict.get(), own_key.get(), PyTuple_GET_ITEM(owned.values.get(), i)),
        where);
  }
  return owned;
}

double amount_argument(const Callable& callable, const char* parameter, PyObject* value) {
  if (PyFloat_Check(value)) {
    return PyFloat_AS_DOUBLE(value);
  }
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    raise(PyExc_TypeError, callable.defined, "%s() argument '%s' must be int or float, not %.200s",
          callable.name, parameter, Py_TYPE(value)->tp_name);
  }
  const double converted = PyLong_AsDouble(value);
  if (converted == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
      throw_error(callable.defined);
    }
    PyErr_Clear();
    int sign = 0;  // -1 or 1: the int lies beyond any long long
    PyLong_AsLongLongAndOverflow(value, &sign);
    return sign * std::numeric_limits<double>::infinity();
  }
  return converted;
}

long long whole_argument(const Callable& callable, const char* parameter, PyObject* value,
                         const char* expected) {
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    raise(PyExc_TypeError, callable.defined, "%s() argument '%s' must be %s, not %.200s",
          callable.name, parameter, expected, Py_TYPE(value)->tp_name);
  }
  int overflow = 0;
  const long long whole = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (whole == -1 && PyErr_Occurred()) {
    throw_error(callable.defined);
  }
  if (overflow != 0) {
    return overflow > 0 ? std::numeric_limits<long long>::max()
                        : std::numeric_limits<long long>::min();
  }
  return whole;
}

}  // namespace capi
