// The open street of a run: `number` itself, or for 0 the street of the form the host saved
// in form_data.txt, which is emptied after the first read; an empty form is waited for.
#include "strategy/live/phases.hpp"

#include "capi/checkpoints.hpp"
#include "capi/globals.hpp"
#include "strategy/live/waiting.hpp"

namespace varnel::live {

namespace {

capi::Ref os_attribute(PyObject* module, PyObject* attribute_name, capi::Where where = {}) {
  capi::Ref os = capi::global(module, capi::name<"os">(where), where);
  return capi::attribute(os.get(), attribute_name, where);
}

capi::Ref os_path_join(PyObject* module, capi::Where where = {}) {
  capi::Ref path = os_attribute(module, capi::name<"path">(where), where);
  return capi::attribute(path.get(), capi::name<"join">(where), where);
}

capi::Ref read_form(PyObject* module, PyObject* file_path, capi::Where where = {}) {
  return capi::call(
      {capi::global(module, capi::name<"read_data_from_file">(where), where), where}, file_path);
}

// `street in range(1, 13)`, with `range` looked up as module code looks it up: whatever
// equals one of the twelve streets passes (7, 7.0, True as 1, Decimal("7")).
bool is_street(PyObject* module, PyObject* street, capi::Where where = {}) {
  capi::Ref streets = capi::call({capi::global(module, capi::name<"range">(where), where), where},
                                 capi::integer(1, where), capi::integer(13, where));
  return capi::check_status(PySequence_Contains(streets.get(), street), where) == 1;
}

}  // namespace

// A street outside 1 to 12 would have the run bet all twelve streets while it counts
// stakes and wins for eleven: it is refused before the table is touched.
capi::Ref settle_open_street(PyObject* module, PyObject* number) {
  capi::Ref zero = capi::integer(0);
  if (!capi::compare(number, zero.get(), Py_EQ)) {
    if (!is_street(module, number)) {
      capi::raise(PyExc_ValueError, {},
                  "number must be 0 or a whole number from 1 to 12 (the street left open), "
                  "got %R",
                  number);
    }
    return capi::Ref::borrow(number);
  }
  // The callee of each statement is looked up before its arguments are evaluated.
  capi::Ref join = os_path_join(module);
  capi::Ref appdata = capi::call(os_attribute(module, capi::name<"getenv">()),
                                 capi::text("APPDATA"));
  capi::Ref user_data_path = capi::call(join, appdata, capi::text("Halvorn_Roulette"));
  capi::call_with_keyword(os_attribute(module, capi::name<"makedirs">()),
                          capi::name<"exist_ok">(), Py_True, user_data_path);
  join = os_path_join(module);
  capi::Ref file_path = capi::call(join, user_data_path, capi::text("form_data.txt"));
  capi::Ref data = read_form(module, file_path.get());
  capi::Ref emptied = capi::call(capi::global(module, capi::name<"open">()), file_path,
                                 capi::text("w"));
  capi::call(capi::attribute(emptied.get(), capi::name<"close">()));
  while (capi::compare(data.get(), Py_None, Py_EQ)) {
    data = read_form(module, file_path.get());
    capi::check_signals();
  }
  capi::Ref selector = capi::call(capi::global(module, capi::name<"process_data">()), data);
  capi::Ref street = capi::check(PyObject_GetItem(selector.get(), zero.get()));
  capi::Ref saved_number = capi::call(capi::global(module, capi::name<"int">()), street);
  if (!is_street(module, saved_number.get())) {
    capi::raise(PyExc_ValueError, {},
                "the street read from the form data must be a whole number from 1 to 12, "
                "got %R",
                saved_number.get());
  }
  return saved_number;
}

}  // namespace varnel::live
