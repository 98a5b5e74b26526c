#include "capi/single_load.hpp"

#include "capi/outcome.hpp"

#include <optional>

// The create step frees the state of the module it hands back, knowing how CPython 3.12's
// import system treats that module's md_state (see SingleLoad::create).
#if PY_VERSION_HEX < 0x030C0000 || PY_VERSION_HEX >= 0x030D0000
#error "capi/single_load.cpp frees a handed-back module's state as CPython 3.12 expects; \
check the import system's create and exec steps before building for another version"
#endif

namespace capi {

namespace {

// Copies one attribute of the import request onto the new module; None is skipped where the
// module attribute must only exist for a real value (a package's __path__).
void copy_spec_attribute(PyObject* module_spec, PyObject* module, const char* from,
                         const char* to, bool copy_none) {
  std::optional<Ref> value =
      unless_raised(PyObject_GetAttrString(module_spec, from), PyExc_AttributeError);
  if (value && (value->get() != Py_None || copy_none)) {
    check_status(PyObject_SetAttrString(module, to, value->get()));
  }
}

// A new module object for the import request.
Ref new_module(PyObject* module_spec) {
  Ref name = check(PyObject_GetAttrString(module_spec, "name"));
  Ref module = check(PyModule_NewObject(name.get()));
  copy_spec_attribute(module_spec, module.get(), "loader", "__loader__", true);
  copy_spec_attribute(module_spec, module.get(), "origin", "__file__", true);
  copy_spec_attribute(module_spec, module.get(), "parent", "__package__", true);
  copy_spec_attribute(module_spec, module.get(), "submodule_search_locations", "__path__",
                      false);
  return module;
}

}  // namespace

PyObject* SingleLoad::create(PyObject* module_spec) noexcept {
  const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) {
    return nullptr;
  }
  if (interpreter_ == -1) {
    interpreter_ = current;
  } else if (interpreter_ != current) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return nullptr;
  }
  if (module_ != nullptr && reload_ == Reload::hand_back_loaded) {
    // The interpreter clears the state pointer of the module a create step returns, and the
    // exec step that follows allocates a new one (of size 0 here); the old one is freed now,
    // or every import after a removal from sys.modules would leak it.
    PyMem_Free(PyModule_GetState(module_));
    return Py_NewRef(module_);
  }

  // A failure leaves its exception set for the import system.
  try {
    return new_module(module_spec).release();
  } catch (const PythonError&) {
    return nullptr;
  }
}

SingleLoad::Exec SingleLoad::begin_exec(PyObject* module) noexcept {
  if (module_ != nullptr) {
    if (module == module_) {
      return Exec::done;
    }
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 module_name_);
    return Exec::failed;
  }
  module_ = Py_NewRef(module);
  return Exec::fill;
}

}  // namespace capi
