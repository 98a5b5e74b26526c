// A module that several interpreters may load and that uses capi's statics anyway, for
// tests/python/reliability/test_interpreter_statics.py: the second interpreter must get the
// statics' RuntimeError, never the first one's objects.
#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"

namespace {

PyObject* interned_name(PyObject*, PyObject*) {
  return capi::run_callable("interned_name", {}, [] {
    return capi::Ref::borrow(capi::name<"statics_probe">());
  });
}

PyObject* builtin_len(PyObject*, PyObject*) {
  return capi::run_callable("builtin_len", {}, [] {
    return capi::dict_item(capi::builtin_names(), capi::name<"len">()).value();
  });
}

PyMethodDef functions[] = {
    {"interned_name", interned_name, METH_NOARGS, nullptr},
    {"builtin_len", builtin_len, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "statics_probe",
    .m_size = 0,
    .m_methods = functions,
    .m_slots = slots,
};

}  // namespace

PyMODINIT_FUNC PyInit_statics_probe() {
  return PyModuleDef_Init(&definition);
}
