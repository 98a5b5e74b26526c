// Argument taking, the one layer for every callable of the modules. The fixed-arity
// callables take exactly N arguments, each by position or by its parameter's name, checked
// in three steps with the interpreter's wording. The others parse a format with
// PyArg_ParseTupleAndKeywords over a copy of their keywords held by the call itself
// (parse_arguments). Numbers are taken as amounts by the same rules everywhere. Every
// argument error points at the callable's definition.
#pragma once

#include "capi/errors.hpp"

#include <array>
#include <cstddef>

namespace capi {

template <std::size_t N>
struct Signature {
  const char* name;            // the bare name the argument errors show
  const char* qualified_name;  // the traceback entry: "<module>.<name>"
  std::array<const char*, N> parameters;
  Where defined;               // argument errors point at the definition
};

// Fills `bound` with references of the call's own, as a Python function holds its
// parameters: the caller's keyword dict may be emptied while the call runs. Sets TypeError
// and throws PythonError for a wrong call.
void take_arguments(const char* name, const char* const* parameters, std::size_t count,
                    PyObject* args, PyObject* kwargs, Ref* bound, Where defined);

template <std::size_t N>
std::array<Ref, N> take_arguments(const Signature<N>& signature, PyObject* args,
                                  PyObject* kwargs) {
  std::array<Ref, N> bound{};
  take_arguments(signature.name, signature.parameters.data(), N, args, kwargs, bound.data(),
                 signature.defined);
  return bound;
}

// Keyword arguments held by the call itself. A callable gets the caller's own dict, which
// Python code may empty while the call runs; a Python function holds its parameters as
// locals instead, and so does a callable that takes them from this copy.
struct OwnedKeywords {
  Ref dict;    // null when the call has no keyword arguments
  Ref values;  // a tuple of every value, which keeps them alive whatever happens to `dict`
};

// A copy of `kwargs` whose str keys are exact str with the same text, so that matching a
// parameter name against them runs no Python code (no __eq__ or __hash__ of a subclass).
OwnedKeywords own_keywords(PyObject* kwargs, Where where = {});

// A callable that parses a format: its names and its definition, as in Signature.
struct Callable {
  const char* name;
  const char* qualified_name;
  Where defined;
};

// PyArg_ParseTupleAndKeywords(args, own copy of kwargs, format, keywords, targets...), with
// one PyObject** target per format unit ("O", "U"); `format` ends with ":" and the bare
// name. The copy is returned: it holds what came by keyword for as long as the call keeps
// it, whatever Python code does to the caller's dict meanwhile.
template <class... Targets>
OwnedKeywords parse_arguments(const Callable& callable, PyObject* args, PyObject* kwargs,
                              const char* format, const char* const* keywords,
                              Targets*... targets) {
  OwnedKeywords owned = own_keywords(kwargs, callable.defined);
  if (!PyArg_ParseTupleAndKeywords(args, owned.dict.get(), format, const_cast<char**>(keywords),
                                   targets...)) {
    throw_error(callable.defined);
  }
  return owned;
}

// An int or a float taken as an amount, as Python's int-and-float arithmetic converts it: an
// int beyond the doubles is an infinity of its sign. Anything else, bool included, is a
// TypeError naming `parameter`.
double amount_argument(const Callable& callable, const char* parameter, PyObject* value);

// An int (not a bool) as a long long, saturated beyond its range. Anything else is a
// TypeError: "argument 'parameter' must be <expected>".
long long whole_argument(const Callable& callable, const char* parameter, PyObject* value,
                         const char* expected = "int");

}  // namespace capi
