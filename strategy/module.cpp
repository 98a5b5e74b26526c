/* The Varnel strategy module: a betting strategy that covers eleven of the twelve streets
 * and multiplies its stake by 11 after every loss. Loading binds the host modules, the
 * standard modules the callables use and the six callables; the callables look each of
 * these names up in the namespace at the moment of use.
 */
#include "strategy/callables.hpp"

#include "capi/calls.hpp"
#include "capi/single_load.hpp"

namespace {

capi::SingleLoad load_guard{"Varnel", capi::SingleLoad::Reload::hand_back_loaded};

template <class Function>
PyCFunction as_c_function(Function function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef callables[] = {
    {"read_data_from_file", varnel::read_data_from_file, METH_O, nullptr},
    {"process_data", varnel::process_data, METH_O, nullptr},
    {"Varnel_Strategy", as_c_function(varnel::Varnel_Strategy), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"Varnel_Simulator", as_c_function(varnel::Varnel_Simulator), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"Varnel_Percentage", as_c_function(varnel::Varnel_Percentage),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"Varnel_Optimal_Base_Unit", as_c_function(varnel::Varnel_Optimal_Base_Unit),
     METH_VARARGS | METH_KEYWORDS, nullptr},
};

// `import <name>`, bound under the same name.
void import_module(PyObject* module, const char* name, capi::Where where = {}) {
  capi::Ref module_name = capi::text(name, where);
  capi::Ref imported = capi::check(
      PyImport_ImportModuleLevelObject(module_name.get(), PyModule_GetDict(module), nullptr,
                                       nullptr, 0),
      where);
  capi::check_status(PyModule_AddObjectRef(module, name, imported.get()), where);
}

// `from <module_name> import <name>`, bound under the same name.
void import_from(PyObject* module, const char* module_name, const char* name,
                 capi::Where where = {}) {
  capi::Ref source_name = capi::text(module_name, where);
  capi::Ref imported_name = capi::text(name, where);
  capi::Ref from_list = capi::check(PyTuple_Pack(1, imported_name.get()), where);
  capi::Ref source = capi::check(
      PyImport_ImportModuleLevelObject(source_name.get(), PyModule_GetDict(module), nullptr,
                                       from_list.get(), 0),
      where);
  capi::Ref value = capi::Ref::steal(PyObject_GetAttr(source.get(), imported_name.get()));
  if (!value) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      capi::raise(PyExc_ImportError, where, "cannot import name %S", imported_name.get());
    }
    capi::throw_error(where);
  }
  capi::check_status(PyModule_AddObjectRef(module, name, value.get()), where);
}

void bind_callables(PyObject* module, capi::Where where = {}) {
  capi::Ref module_name = capi::check(PyModule_GetNameObject(module), where);
  for (PyMethodDef& definition : callables) {
    capi::Ref function =
        capi::check(PyCFunction_NewEx(&definition, module, module_name.get()), where);
    capi::check_status(PyModule_AddObjectRef(module, definition.ml_name, function.get()), where);
  }
}

PyObject* varnel_create(PyObject* module_spec, PyModuleDef*) {
  return load_guard.create(module_spec);
}

int varnel_exec(PyObject* module) {
  return load_guard.exec(module, "init Varnel", [module] {
    import_module(module, "Dravik");
    import_module(module, "sparkel");
    import_module(module, "time");
    import_module(module, "random");
    import_from(module, "datetime", "datetime");
    import_module(module, "os");
    import_module(module, "json");
    bind_callables(module);
  });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(varnel_create)},
    {Py_mod_exec, reinterpret_cast<void*>(varnel_exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Varnel",
    nullptr,  // no docstring
    0,        // no per-module state
    nullptr,  // no method table: the exec step binds the callables
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Varnel() {
  return PyModuleDef_Init(&definition);
}
