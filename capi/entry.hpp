// The boundary between a callable's C++ body and the interpreter: the body returns an owned
// result or throws; here that becomes a new reference or NULL with the exception set and
// the callable's traceback entry added. No C++ exception gets past this point (the modules
// throw no other kinds); only the unwind that ends the thread at interpreter exit goes on
// through the interpreter's frames (thread_is_ending, ref.hpp).
#pragma once

#include "capi/errors.hpp"

#include <exception>
#include <new>

namespace capi {

template <class Body>
PyObject* run_callable(const char* qualified_name, Where defined, Body&& body) {
  try {
    return body().release();
  } catch (const PythonError& error) {
    add_traceback_entry(qualified_name, error.file, error.line);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    add_traceback_entry(qualified_name, defined.file, defined.line);
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_SystemError, error.what());
    add_traceback_entry(qualified_name, defined.file, defined.line);
  }
  return nullptr;
}

}  // namespace capi
