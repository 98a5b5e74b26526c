// The host's saved settings form: reading form_data.txt and picking out the street selector.
#include "strategy/callables.hpp"

#include "capi/calls.hpp"
#include "capi/entry.hpp"

namespace varnel {

namespace {

// Closes the file, also after a failed parse; a failing close is chained to the first error.
void close_after(PyObject* file, bool parse_failed, capi::Where where = {}) {
  PyObject* pending = parse_failed ? PyErr_GetRaisedException() : nullptr;
  PyObject* closed = PyObject_CallMethodNoArgs(file, capi::name<"close">(where));
  if (closed == nullptr) {
    if (pending != nullptr) {
      PyObject* current = PyErr_GetRaisedException();
      PyException_SetContext(current, pending);
      PyErr_SetRaisedException(current);
    }
    capi::throw_error(where);
  }
  Py_DECREF(closed);
  if (pending != nullptr) {
    PyErr_SetRaisedException(pending);
    capi::throw_error(where);
  }
}

// json.load(file) as looked up at the moment of use. A failure, the lookup's included, leaves
// the exception set and gives an empty Ref, so that the file is still closed.
capi::Ref load_json(PyObject* module, PyObject* file) {
  try {
    capi::Ref json = capi::global(module, capi::name<"json">());
    return capi::call(capi::attribute(json.get(), capi::name<"load">()), file);
  } catch (const capi::PythonError&) {
    return capi::Ref{};
  }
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
    capi::Ref parsed = load_json(module, file.get());
    close_after(file.get(), !parsed);
    return parsed;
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
