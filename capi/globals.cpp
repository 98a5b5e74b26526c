#include "capi/calls.hpp"

namespace capi {

Ref global(PyObject* module, PyObject* global_name, Where where) {
  PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), global_name);
  if (found == nullptr && !PyErr_Occurred()) {
    found = PyDict_GetItemWithError(PyEval_GetBuiltins(), global_name);
    if (found == nullptr && !PyErr_Occurred()) {
      PyErr_Format(PyExc_NameError, "name '%U' is not defined", global_name);
    }
  }
  if (found == nullptr) {
    throw_error(where);
  }
  return Ref::borrow(found);
}

}  // namespace capi
