/* The Add_strategy_Varnel installer module: importing it adds the Varnel strategy to the
 * host's web UI files (a drop-down option, a street selector and its toggle script). It can
 * be loaded into one interpreter per process and is initialised once: its create step makes
 * a new module object each time, so that an import after the module was removed from
 * sys.modules reaches the exec step and is refused there, editing nothing.
 */
#include "capi/entry.hpp"
#include "capi/single_load.hpp"
#include "installer/installation.hpp"

namespace {

capi::SingleLoad load_guard{"Add_strategy_Varnel", capi::SingleLoad::Reload::make_new_object};

PyObject* installer_create(PyObject* spec, PyModuleDef*) {
  return load_guard.create(spec);
}

int installer_exec(PyObject* module) {
  const capi::Where guard_site;
  switch (load_guard.begin_exec(module)) {
    case capi::SingleLoad::Exec::done:
      return 0;
    case capi::SingleLoad::Exec::failed:
      capi::add_traceback_entry("init Add_strategy_Varnel", guard_site.file, guard_site.line);
      return -1;
    case capi::SingleLoad::Exec::fill:
      break;
  }
  capi::Ref installed = capi::Ref::steal(capi::run_callable(
      "init Add_strategy_Varnel", guard_site, [module] {
        installer::install(module);
        return capi::Ref::borrow(Py_None);
      }));
  if (!installed) {
    load_guard.forget();
    return -1;
  }
  return 0;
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
