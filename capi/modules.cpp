/*
 * Wraps the import calls of the C API so that each failure throws at the caller's line. Two
 * functions only find a module, trying sys.modules before a real import; the others also bind what
 * they get in the given module's namespace.
 */
#include "capi/modules.hpp"

#include "capi/calls.hpp"

#include <utility>

namespace capi {

std::optional<Ref> loaded_module(PyObject* name, Where where) {
  return check_optional(PyImport_GetModule(name), where);
}

Ref loaded_or_imported_module(PyObject* name, Where where) {
  if (std::optional<Ref> loaded = loaded_module(name, where)) {
    return *std::move(loaded);
  }
  return check(PyImport_Import(name), where);
}

Ref import_module(PyObject* module, const char* name, Where where) {
  Ref module_name = text(name, where);
  Ref imported = check(PyImport_ImportModuleLevelObject(module_name.get(),
                                                        PyModule_GetDict(module), nullptr,
                                                        nullptr, 0),
                       where);
  // PyModule_AddObjectRef takes its own reference, so `imported` can still be returned.
  check_status(PyModule_AddObjectRef(module, name, imported.get()), where);
  return imported;
}

void import_from(PyObject* module, const char* source, const char* name, Where where) {
  Ref source_name = text(source, where);
  Ref imported_name = text(name, where);
  // With a non-empty from-list the import returns the module named last, not the top package: for
  // "a.b" it gives a.b rather than a.
  Ref from_list = check(PyTuple_Pack(1, imported_name.get()), where);
  Ref source_module = check(PyImport_ImportModuleLevelObject(source_name.get(),
                                                             PyModule_GetDict(module), nullptr,
                                                             from_list.get(), 0),
                            where);
  // A missing attribute comes back as nothing, which becomes the ImportError that a from-import
  // raises.
  std::optional<Ref> value = attribute_if_any(source_module.get(), imported_name.get(), where);
  if (!value) {
    raise(PyExc_ImportError, where, "cannot import name %S", imported_name.get());
  }
  check_status(PyModule_AddObjectRef(module, name, value->get()), where);
}

void add_version(PyObject* module, Where where) {
  check_status(PyModule_AddStringConstant(module, "__version__", VARNEL_VERSION), where);
}

}  // namespace capi
