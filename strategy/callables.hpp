// The six callables of the Varnel module. Each receives the module as `self`, so every name
// it uses is looked up in the module's namespace at the moment of use.
#pragma once

#include "capi/ref.hpp"

namespace varnel {

// One argument each, by position only (METH_O).
PyObject* read_data_from_file(PyObject* module, PyObject* file_path);
PyObject* process_data(PyObject* module, PyObject* data);

// Fixed arity, by position or keyword (METH_VARARGS | METH_KEYWORDS).
PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Simulator(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Percentage(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace varnel
