// The host's saved settings form: reading form_data.txt and picking out the street selector.
// Tested against read_data_from_file and process_data of tests/shared/oracles/live_run.py.
#include "strategy/callables.hpp"

#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "capi/outcome.hpp"

#include <utility>

namespace varnel {

namespace {

// json.load(file), with `json` looked up at the moment of use, and the file closed after it
// also when that fails: then a failing close is raised with the first error as its context,
// and a clean close lets the first error go on.
capi::Ref load_then_close(PyObject* module, PyObject* file, capi::Where where = {}) {
  // json.load's exception is held while the file is closed.
  capi::Outcome parsed = capi::Outcome::of_steps([&] {
    capi::Ref json = capi::global(module, capi::name<"json">());
    return capi::call(capi::attribute(json.get(), capi::name<"load">()), file);
  });
  capi::Outcome closed =
      capi::Outcome::of(PyObject_CallMethodNoArgs(file, capi::name<"close">(where)));
  if (capi::RaisedException* close_error = closed.raised()) {
    if (capi::RaisedException* parse_error = parsed.raised()) {
      close_error->set_context(std::move(*parse_error));
    }
    std::move(*close_error).raise_again(where);
  }
  return std::move(parsed).value(where);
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
