// A callable that takes positional and keyword arguments, in the form a PyMethodDef holds it
// (METH_VARARGS | METH_KEYWORDS).
#pragma once

#include "capi/ref.hpp"

namespace installer {

inline PyCFunction keyword_callable(PyCFunctionWithKeywords function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace installer
