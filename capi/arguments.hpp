// Argument taking for the fixed-arity callables: exactly N arguments, each by position or
// by its parameter's name, checked in three steps with the interpreter's wording.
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

// Fills `bound` with borrowed references, or sets TypeError and throws PythonError.
void take_arguments(const char* name, const char* const* parameters, std::size_t count,
                    PyObject* args, PyObject* kwargs, PyObject** bound, Where defined);

template <std::size_t N>
std::array<PyObject*, N> take_arguments(const Signature<N>& signature, PyObject* args,
                                        PyObject* kwargs) {
  std::array<PyObject*, N> bound{};
  take_arguments(signature.name, signature.parameters.data(), N, args, kwargs, bound.data(),
                 signature.defined);
  return bound;
}

}  // namespace capi
