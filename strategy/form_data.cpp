// The host's saved settings form: reading form_data.txt and picking out the street selector.
// Tested against read_data_from_file and process_data of tests/python/oracles/live_run.py.
#include "strategy/callables.hpp"

#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"

namespace varnel {

namespace {

// json.load(file), with `json` looked up at the moment of use, and the file closed after it
// also when that fails: then a failing close is raised with the first error as its context,
// and a clean close lets the first error go on.
capi::Ref load_then_close(PyObject* module, PyObject* file, capi::Where where = {}) {
  capi::Ref parsed;
  capi::Ref parse_error;  // json.load's exception, held while the file is closed
  try {
    capi::Ref json = capi::global(module, capi::name<"json">());
    parsed = capi::call(capi::attribute(json.get(), capi::name<"load">()), file);
  } catch (const capi::PythonError&) {
    parse_error = capi::Ref::steal(PyErr_GetRaisedException());
  }
  capi::Ref closed = capi::Ref::steal(PyObject_CallMethodNoArgs(file, capi::name<"close">(where)));
  if (!closed) {
    if (parse_error) {
      capi::Ref close_error = capi::Ref::steal(PyErr_GetRaisedException());
      PyException_SetContext(close_error.get(), parse_error.release());
      PyErr_SetRaisedException(close_error.release());
    }
    capi::throw_error(where);
  }
  if (parse_error) {
    PyErr_SetRaisedException(parse_error.release());
    capi::throw_error(where);
  }
  return parsed;
}

}  // namespace

PyObject* read_data_from_file(PyObject* module, PyObject* file_path) {
  return capi::run_callable("Varnel.read_data_from_file", {}, [&] {
    capi::Ref os = capi::global(module, capi::name<"os">());
    capi::Ref status = capi::call(capi::attribute(os.get(), capi::name<"stat">()), file_path);
    capi::Ref size = capi::attribute(status.get(), capi::name<"st_size">());
    capi::Ref zero = capi::integer(0);
    if (capi::compare(size.get(), zero.get(), Py_EQ)) {
      return capi::Ref::borrow(Py_None);
    }
    capi::Ref read_mode = capi::text("r");
    capi::Ref file = capi::call(capi::global(module, capi::name<"open">()), file_path, read_mode);
    return load_then_close(module, file.get());
  });
}

PyObject* process_data(PyObject* module, PyObject* data) {
  (void)module;
  return capi::run_callable("Varnel.process_data", {}, [&] {
    capi::Ref key = capi::text("option_menu_ST_varnel");
    return capi::call(capi::attribute(data, capi::name<"get">()), key);
  });
}

}  // namespace varnel
