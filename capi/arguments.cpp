#include "capi/arguments.hpp"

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
                    PyObject* args, PyObject* kwargs, PyObject** bound, Where defined) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  const Py_ssize_t keywords = kwargs == nullptr ? 0 : PyDict_GET_SIZE(kwargs);
  const auto wanted = static_cast<Py_ssize_t>(count);

  // Step 1: too many by position, or not exactly N without keywords.
  if (positional > wanted || (keywords == 0 && positional != wanted)) {
    wrong_count(name, count, positional, defined);
  }

  // Step 2: positions first, then each remaining parameter by its name.
  for (Py_ssize_t i = 0; i < positional; ++i) {
    bound[i] = PyTuple_GET_ITEM(args, i);
  }
  for (Py_ssize_t i = positional; i < wanted; ++i) {
    PyObject* value = PyDict_GetItemString(kwargs, parameters[i]);
    if (value == nullptr) {
      wrong_count(name, count, i, defined);
    }
    bound[i] = value;
  }

  // Step 3: keywords left over name something that is not a remaining parameter.
  if (keywords <= wanted - positional) {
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

}  // namespace capi
