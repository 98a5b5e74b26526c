// How errors travel through the C++ code of the modules. A failing C-API call leaves the
// interpreter's exception set; check() then throws PythonError carrying the source line of
// the failing statement, and the callable's entry point (entry.hpp) turns it back into a
// NULL return with a traceback entry for that line. The exception never leaves the module.
#pragma once

#include "capi/ref.hpp"

#include <source_location>

namespace capi {

struct PythonError {
  const char* file;  // the C++ source file of the failing statement
  int line;
};

// Where a statement stands. Made at every checked call, so it only keeps what the compiler
// already has; the file's folders are dropped when a traceback entry is made.
struct Where {
  const char* file;
  int line;
  constexpr Where(std::source_location at = std::source_location::current()) noexcept
      : file(at.file_name()), line(static_cast<int>(at.line())) {}
};

[[noreturn]] void throw_error(Where where);

// Turns a NULL result (exception set) into PythonError; otherwise owns the new reference.
inline Ref check(PyObject* result, Where where = {}) {
  if (result == nullptr) {
    throw_error(where);
  }
  return Ref::steal(result);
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
// file without its folders; an exception must be set.
void add_traceback_entry(const char* function_name, const char* file, int line) noexcept;

}  // namespace capi
