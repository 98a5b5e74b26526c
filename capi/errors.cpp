#include "capi/errors.hpp"

#include <cstdarg>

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
