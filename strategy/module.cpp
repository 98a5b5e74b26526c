/* The Varnel strategy module: a betting strategy that covers eleven of the twelve streets
 * and multiplies its stake by 11 after every loss. Loading binds the host modules, the
 * standard modules the callables use and the six callables; the callables look each of
 * these names up in the namespace at the moment of use.
 */
#include "strategy/callables.hpp"

#include "capi/modules.hpp"
#include "capi/single_load.hpp"
#include "strategy/analysis/shared_generator.hpp"

namespace {

capi::SingleLoad load_guard{"Varnel", capi::SingleLoad::Reload::hand_back_loaded};

PyMethodDef callables[] = {
    {"read_data_from_file", varnel::read_data_from_file, METH_O, nullptr},
    {"process_data", varnel::process_data, METH_O, nullptr},
    {"Varnel_Strategy", capi::keyword_method(varnel::Varnel_Strategy),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"Varnel_Simulator", capi::keyword_method(varnel::Varnel_Simulator),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"Varnel_Percentage", capi::keyword_method(varnel::Varnel_Percentage),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"Varnel_Optimal_Base_Unit", capi::keyword_method(varnel::Varnel_Optimal_Base_Unit),
     METH_VARARGS | METH_KEYWORDS, nullptr},
};

// Each callable gets the module as `self` and the module's name as its __module__.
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
    capi::add_version(module);
    capi::import_module(module, "Dravik");
    capi::import_module(module, "sparkel");
    capi::import_module(module, "time");
    varnel::SharedGenerator::remember_random_code(capi::import_module(module, "random").get());
    capi::import_from(module, "datetime", "datetime");
    capi::import_module(module, "os");
    capi::import_module(module, "json");
    bind_callables(module);
  });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(varnel_create)},
    {Py_mod_exec, reinterpret_cast<void*>(varnel_exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Varnel",
    .m_doc = nullptr,       // no docstring
    .m_size = 0,            // no per-module state: everything lives in the namespace
    .m_methods = nullptr,   // none: the exec step binds the callables after the imports
    .m_slots = slots,       // the load guards; exec also imports and binds the callables
    .m_traverse = nullptr,  // no state, so nothing to visit,
    .m_clear = nullptr,     // to clear
    .m_free = nullptr,      // or to free
};

}  // namespace

PyMODINIT_FUNC PyInit_Varnel() {
  return PyModuleDef_Init(&definition);
}
