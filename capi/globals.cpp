/*
 * Resolves a name in the module's own dict and falls back to a builtins dict that is fetched once
 * and kept in a static, so a lookup that gets that far works in one interpreter only.
 */
#include "capi/globals.hpp"

#include "capi/calls.hpp"
#include "capi/interpreter_statics.hpp"
#include "capi/modules.hpp"

#include <utility>

namespace capi {

PyObject* builtin_names(Where where) {
  // Taken from sys.modules at first use, which runs no import hook.
  static PyObject* names = nullptr;
  // Checked on every call, before the cached pointer is used, so a second interpreter gets
  // RuntimeError instead of the first one's dict.
  require_statics_interpreter(where);
  if (names == nullptr) {
    Ref builtins = loaded_or_imported_module(name<"builtins">(where), where);
    if (!PyModule_Check(builtins.get())) {
      raise(PyExc_ImportError, where, "sys.modules['builtins'] is not a module");
    }
    // PyModule_GetDict only lends the dict, so the static takes a reference of its own.
    names = Py_NewRef(PyModule_GetDict(builtins.get()));
  }
  return names;
}

std::optional<Ref> find_global(PyObject* module, PyObject* global_name, Where where) {
  if (std::optional<Ref> found = dict_item(PyModule_GetDict(module), global_name, where)) {
    return found;
  }
  return dict_item(builtin_names(where), global_name, where);
}

Ref global(PyObject* module, PyObject* global_name, Where where) {
  std::optional<Ref> found = find_global(module, global_name, where);
  if (!found) {
    raise(PyExc_NameError, where, "name '%U' is not defined", global_name);
  }
  return *std::move(found);
}

}  // namespace capi
