// Global names as module-level code sees them: its module's namespace, then the built-ins.
#pragma once

#include "capi/errors.hpp"

#include <optional>

namespace capi {

// The namespace of the interpreter's builtins module: the built-ins of this module's code,
// whoever calls it (PyEval_GetBuiltins would give the calling frame's, which a caller may
// have replaced). Borrowed; it lives as long as the interpreter, the one of
// interpreter_statics.hpp.
PyObject* builtin_names(Where where = {});

// Looks a name up as module-level code would: the module's namespace first, then the
// built-ins, at the moment of use. find_global gives nothing where neither binds it; global
// raises the interpreter's NameError then.
std::optional<Ref> find_global(PyObject* module, PyObject* global_name, Where where = {});
Ref global(PyObject* module, PyObject* global_name, Where where = {});

}  // namespace capi
