// Modules: imports bound under their own names, as the module's code would write them, the
// modules sys.modules already holds, and C functions in the form a PyMethodDef holds.
#pragma once

#include "capi/errors.hpp"

#include <optional>

namespace capi {

// sys.modules[name], without importing anything (asking sys.modules runs no import hook),
// or nothing.
std::optional<Ref> loaded_module(PyObject* name, Where where = {});

// The module sys.modules holds under `name`, else `import name` (not bound anywhere): for the
// interpreter's own modules, which are loaded at start-up.
Ref loaded_or_imported_module(PyObject* name, Where where = {});

// `import <name>`, bound under the same name; returns the module imported.
Ref import_module(PyObject* module, const char* name, Where where = {});

// `from <source> import <name>`, bound under the same name.
void import_from(PyObject* module, const char* source, const char* name, Where where = {});

// The module's __version__: the package's version.
void add_version(PyObject* module, Where where = {});

// The ml_meth of a callable taking positional and keyword arguments
// (METH_VARARGS | METH_KEYWORDS). The cast goes through a plain function pointer, which any
// function pointer converts to and back without a warning.
inline PyCFunction keyword_method(PyCFunctionWithKeywords function) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace capi
