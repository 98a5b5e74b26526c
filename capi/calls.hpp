// Calling into the interpreter: callables, attributes, interned names, comparisons, dict
// items, iteration and the lookup of a module's names, each failure reported at the
// caller's line.
#pragma once

#include "capi/errors.hpp"
#include "capi/interpreter_statics.hpp"
#include "capi/outcome.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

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

// A call with positional arguments and one keyword argument, such as
// os.makedirs(path, exist_ok=True).
template <class... Arguments>
Ref call_with_keyword(Callee callee, PyObject* keyword, PyObject* value,
                      const Arguments&... arguments) {
  Ref keyword_names = check(PyTuple_Pack(1, keyword), callee.where);
  PyObject* vector[] = {nullptr, pointer_of(arguments)..., value};
  return check(PyObject_Vectorcall(callee.object, vector + 1,
                                   sizeof...(Arguments) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                   keyword_names.get()),
               callee.where);
}

// An interned str, made once per process for the one interpreter of interpreter_statics.hpp.
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

template <Literal text>
PyObject* name(Where where = {}) {
  static PyObject* interned = nullptr;
  require_statics_interpreter(where);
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

// `object.name` where the object may lack it (a platform's optional function, say): nothing
// for an AttributeError, which is cleared.
inline std::optional<Ref> attribute_if_any(PyObject* object, PyObject* attribute_name,
                                           Where where = {}) {
  return unless_raised(PyObject_GetAttr(object, attribute_name), PyExc_AttributeError, where);
}

// `dictionary[key]` where the key may be missing: the value, held (a lookup that meets a key
// of a str subclass runs its __eq__, which may remove what was found before), or nothing.
inline std::optional<Ref> dict_item(PyObject* dictionary, PyObject* key, Where where = {}) {
  return check_optional(Py_XNewRef(PyDict_GetItemWithError(dictionary, key)), where);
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

// `for item in iterable`: the iterator, then each item until it is exhausted.
inline Ref iterate(PyObject* iterable, Where where = {}) {
  return check(PyObject_GetIter(iterable), where);
}

// The next item, or nothing once the iterator is exhausted.
inline std::optional<Ref> next_item(PyObject* iterator, Where where = {}) {
  return check_optional(PyIter_Next(iterator), where);
}

}  // namespace capi
