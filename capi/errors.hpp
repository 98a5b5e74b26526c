// How errors travel through the C++ code of the modules. A failing C-API call leaves the
// interpreter's exception set; check() then throws PythonError carrying the source line of
// the failing statement, and the callable's entry point (entry.hpp) turns it back into a
// NULL return with a traceback entry for that line. The exception never leaves the module.
#pragma once

#include "capi/ref.hpp"

#include <exception>
#include <optional>
#include <source_location>

namespace capi {

struct PythonError {
  const char* file;  // the C++ source file of the failing statement
  int line;
};

// Where a statement stands: the file and line that the traceback entry of an error shows.
// Made at every checked call, so it only keeps what the compiler already has; the file's
// folders are dropped when the entry is made.
//
// Who takes the caller's line. The entry should point at the statement of the procedure
// that failed, as a Python traceback points at the line that called a built-in and not
// inside it. So:
// - every checked call (check, check_status, raise, throw_error and the capi helpers built
//   on them) takes a Where last, defaulted to the line it is written on;
// - a helper that stands for one step of its procedure (one Python expression or statement
//   written as a C++ call: `import os`, `x - 1`, `round(x, 2)`, `time.sleep(1)`, a dict
//   lookup) takes `Where where = {}` last and hands it to every checked call it makes;
// - a function of several steps takes none, and each of its statements reports its own line;
// - argument errors point at the callable's definition (Signature::defined in
//   arguments.hpp), one line for every wrong call.
struct Where {
  const char* file;
  int line;
  constexpr Where(std::source_location at = std::source_location::current()) noexcept
      : file(at.file_name()), line(static_cast<int>(at.line())) {}
};

// Throws PythonError for the exception that the failed call has set; called with the
// interpreter lock held. Where none is set, it sets the SystemError the interpreter itself
// would, so the caller still gets an exception, with this line's traceback entry.
[[noreturn]] void throw_error(Where where = {});

// Turns a NULL result (exception set) into PythonError; otherwise owns the new reference.
inline Ref check(PyObject* result, Where where = {}) {
  if (result == nullptr) {
    throw_error(where);
  }
  return Ref::steal(result);
}

// For calls whose NULL result without an exception means absence (PyIter_Next at the end,
// PyImport_GetModule for a module not loaded): the new reference, or nothing.
inline std::optional<Ref> check_optional(PyObject* result, Where where = {}) {
  if (result != nullptr) {
    return Ref::steal(result);
  }
  if (PyErr_Occurred()) {
    throw_error(where);
  }
  return std::nullopt;
}

// For int-returning calls that signal an error with a negative value.
inline int check_status(int status, Where where = {}) {
  if (status < 0) {
    throw_error(where);
  }
  return status;
}

// Sets an exception of the given type with a formatted message and throws.
[[noreturn]] void raise(PyObject* type, Where where, const char* format, ...);

// Adds the traceback entry of a callable or of a module's initialisation, naming the source
// file without its folders; an exception must be set. Built on CPython 3.12's
// _PyTraceback_Add (errors.cpp).
void add_traceback_entry(const char* function_name, const char* file, int line) noexcept;

// Clean-up while an error is on its way out: the first error stays the one the caller sees,
// so a clean-up step that fails as well (closing a broken file, removing a temporary file
// that is gone) is passed over.
template <class Steps>
void clean_up_keeping_error(Steps&& steps) {
  Ref pending = Ref::steal(PyErr_GetRaisedException());
  try {
    steps();
  } catch (const PythonError&) {
    PyErr_Clear();
  } catch (const std::exception&) {
    PyErr_Clear();
  }
  PyErr_SetRaisedException(pending.release());
}

}  // namespace capi
