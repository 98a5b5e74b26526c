/*
 * Drives a Python file object through open, readlines and close, closing it whether or not the
 * read succeeds.
 */
#include "installer/read_lines.hpp"

#include "capi/calls.hpp"
#include "installer/cleanup.hpp"

namespace installer {

capi::Ref read_lines(PyObject* module, PyObject* file_path) {
  capi::Ref read_mode = capi::text("r");
  capi::Ref file = capi::call(capi::global(module, capi::name<"open">()), file_path, read_mode);
  // Looked up before reading, so the failure path only has to call it.
  capi::Ref close = capi::attribute(file.get(), capi::name<"close">());
  capi::Ref lines;
  try {
    capi::Ref read = capi::call(capi::attribute(file.get(), capi::name<"readlines">()));
    lines = capi::check(PySequence_List(read.get()));
  } catch (const capi::PythonError&) {
    clean_up_keeping_error([&] { capi::call(close); });
    throw;
  }
  // Outside the try, so an error from this close reaches the caller and close is not called twice.
  capi::call(close);
  return lines;
}

}  // namespace installer
