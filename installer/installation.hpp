// What importing the installer does: binds os, sys, the five callables and the four texts,
// finds the folder of the host's UI files and makes the four insertions in order.
#pragma once

#include "capi/ref.hpp"

namespace installer {

// Throws capi::PythonError when something outside the insertions fails; the insertions
// report their own failures and the installation goes on.
void install(PyObject* module);

}  // namespace installer
