#include "capi/errors.hpp"

#include <cstdarg>

// _PyTraceback_Add is declared for extensions in CPython 3.12 only (3.13 moves it to the
// internal headers).
#if PY_VERSION_HEX < 0x030C0000 || PY_VERSION_HEX >= 0x030D0000
#error "capi/errors.cpp adds traceback entries through CPython 3.12's _PyTraceback_Add; \
check what replaces it before building for another version"
#endif

namespace capi {

namespace {

const char* file_name_only(const char* path) noexcept {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') {
      name = c + 1;
    }
  }
  return name;
}

}  // namespace

void throw_error(Where where) {
  // In every build: one read of the thread state, on the error path only.
  if (PyErr_Occurred() == nullptr) {
    PyErr_SetString(PyExc_SystemError, "error return without exception set");
  }
  throw PythonError{where.file, where.line};
}

void raise(PyObject* type, Where where, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PyErr_FormatV(type, format, arguments);
  va_end(arguments);
  throw_error(where);
}

void add_traceback_entry(const char* function_name, const char* file, int line) noexcept {
  _PyTraceback_Add(function_name, file_name_only(file), line);
}

}  // namespace capi
