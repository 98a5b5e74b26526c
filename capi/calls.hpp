// Calling into the interpreter: callables, methods, attributes and interned names, each
// failure reported at the caller's line.
#pragma once

#include "capi/errors.hpp"

#include <algorithm>
#include <cstddef>

namespace capi {

inline PyObject* pointer_of(PyObject* object) noexcept { return object; }
inline PyObject* pointer_of(const Ref& object) noexcept { return object.get(); }

// A callee remembered together with the line of the statement that calls it.
struct Callee {
  PyObject* object;
  Where where;
  Callee(PyObject* callee, Where at = {}) noexcept : object(callee), where(at) {}
  Callee(const Ref& callee, Where at = {}) noexcept : object(callee.get()), where(at) {}
};

template <class... Arguments>
Ref call(Callee callee, const Arguments&... arguments) {
  PyObject* vector[] = {nullptr, pointer_of(arguments)...};
  return check(PyObject_Vectorcall(callee.object, vector + 1,
                                   sizeof...(Arguments) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr),
               callee.where);
}

// An interned str, made once per process (the modules load into one interpreter only).
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

template <Literal text>
PyObject* name(Where where = {}) {
  static PyObject* interned = nullptr;
  if (interned == nullptr) {
    interned = PyUnicode_InternFromString(text.text);
    if (interned == nullptr) {
      throw_error(where);
    }
  }
  return interned;
}

inline Ref attribute(PyObject* object, PyObject* attribute_name, Where where = {}) {
  return check(PyObject_GetAttr(object, attribute_name), where);
}

inline Ref text(const char* utf8, Where where = {}) {
  return check(PyUnicode_FromString(utf8), where);
}

inline Ref integer(long long value, Where where = {}) {
  return check(PyLong_FromLongLong(value), where);
}

inline bool is_true(PyObject* object, Where where = {}) {
  return check_status(PyObject_IsTrue(object), where) == 1;
}

// `left <op> right` in a condition, evaluated as written (never as the negation of another):
// the rich comparison, then the truth of its result. Unlike PyObject_RichCompareBool there is
// no identity shortcut, so an object is asked even when compared with itself.
inline bool compare(PyObject* left, PyObject* right, int operation, Where where = {}) {
  Ref outcome = check(PyObject_RichCompare(left, right, operation), where);
  return is_true(outcome.get(), where);
}

// Looks a name up as module-level code would: the module's namespace first, then the
// built-ins, at the moment of use.
Ref global(PyObject* module, PyObject* global_name, Where where = {});

}  // namespace capi
