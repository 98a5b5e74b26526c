/* The Add_strategy_Varnel installer module: importing it adds the Varnel strategy to the
 * host's web UI files (a drop-down option, a street selector and its toggle script). It can
 * be loaded into one interpreter per process and is initialised once: its create step makes
 * a new module object each time, so that an import after the module was removed from
 * sys.modules reaches the exec step and is refused there, editing nothing.
 */
#include "capi/single_load.hpp"
#include "installer/installation.hpp"

namespace {

capi::SingleLoad load_guard{"Add_strategy_Varnel", capi::SingleLoad::Reload::make_new_object};

PyObject* installer_create(PyObject* module_spec, PyModuleDef*) {
  return load_guard.create(module_spec);
}

int installer_exec(PyObject* module) {
  return load_guard.exec(module, "init Add_strategy_Varnel",
                         [module] { installer::install(module); });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(installer_create)},
    {Py_mod_exec, reinterpret_cast<void*>(installer_exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Add_strategy_Varnel",
    nullptr,  // no docstring
    0,        // no per-module state
    nullptr,  // no method table: the installation binds the callables in its own order
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Varnel() {
  return PyModuleDef_Init(&definition);
}
