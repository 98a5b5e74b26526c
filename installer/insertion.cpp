// Inserting a text after the first line that holds an anchor. Every ordinary failure ends in
// one printed line and a normal return; only errors outside the Exception family (an
// interrupt, an exit request) reach the caller. Tested against the add_code_after_*
// functions of tests/shared/oracles/installer.py.
#include "installer/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "capi/modules.hpp"
#include "capi/outcome.hpp"
#include "installer/text_file.hpp"

#include <optional>

namespace varnel::installer {

namespace {

// How many lines after the anchor line are copied before the text; add_code_after_line
// copies none but joins the text to the anchor line's own text instead.
enum class Placement { joined_to_line, after_one_line, after_three_lines };

void append(PyObject* list, PyObject* item, capi::Where where = {}) {
  capi::check_status(PyList_Append(list, item), where);
}

void print_line(PyObject* module, PyObject* line, capi::Where where = {}) {
  capi::call({capi::global(module, capi::name<"print">(where), where), where}, line);
}

// The line without the "\n" characters at its right end.
capi::Ref without_line_breaks(PyObject* line, capi::Where where = {}) {
  Py_ssize_t end = PyUnicode_GET_LENGTH(line);
  while (end > 0 && PyUnicode_READ_CHAR(line, end - 1) == '\n') {
    --end;
  }
  return capi::check(PyUnicode_Substring(line, 0, end), where);
}

bool ends_with_line_break(PyObject* line, capi::Where where = {}) {
  capi::Ref line_break = capi::text("\n", where);
  const Py_ssize_t ends = PyUnicode_Tailmatch(line, line_break.get(), 0, PY_SSIZE_T_MAX, 1);
  if (ends < 0) {
    capi::throw_error(where);
  }
  return ends == 1;
}

// "Target line '" + target_line + "' not found in file. Code not added.", concatenated as
// the interpreter concatenates, so an anchor that is not text fails here as it would there.
capi::Ref not_found_message(PyObject* target_line, capi::Where where = {}) {
  capi::Ref head = capi::text("Target line '", where);
  capi::Ref tail = capi::text("' not found in file. Code not added.", where);
  capi::Ref with_anchor = capi::check(PyNumber_Add(head.get(), target_line), where);
  return capi::check(PyNumber_Add(with_anchor.get(), tail.get()), where);
}

// The lines of the file with `code_to_add` placed at the first line holding `target_line`,
// or nothing when no line holds it.
std::optional<capi::Ref> lines_with_insertion(PyObject* lines, PyObject* code_to_add,
                                              PyObject* target_line, Placement placement) {
  capi::Ref new_lines = capi::check(PyList_New(0));
  bool found = false;
  // The lines come from the host's readlines() and may be any objects, whose substring test
  // is Python code that may change the list: its length is read at every step, as
  // `for i, line in enumerate(lines)` and `len(lines)` would, and each line is held.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines); ++i) {
    const capi::Ref line = capi::Ref::borrow(PyList_GET_ITEM(lines, i));
    append(new_lines.get(), line.get());
    if (found || capi::check_status(PySequence_Contains(line.get(), target_line)) == 0) {
      continue;
    }
    switch (placement) {
      case Placement::joined_to_line:
        if (ends_with_line_break(line.get())) {
          capi::Ref joined = without_line_breaks(line.get());
          capi::check_status(
              PyList_SetItem(new_lines.get(), PyList_GET_SIZE(new_lines.get()) - 1,
                             joined.release()));
        }
        break;
      case Placement::after_one_line:
        if (i + 1 < PyList_GET_SIZE(lines)) {
          append(new_lines.get(), PyList_GET_ITEM(lines, i + 1));
        }
        break;
      case Placement::after_three_lines:
        // Fewer than three lines after the anchor: the ones there are.
        for (Py_ssize_t next = i + 1; next <= i + 3 && next < PyList_GET_SIZE(lines); ++next) {
          append(new_lines.get(), PyList_GET_ITEM(lines, next));
        }
        break;
    }
    append(new_lines.get(), code_to_add);
    found = true;
  }
  if (!found) {
    return std::nullopt;
  }
  return new_lines;
}

void insert(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
            Placement placement) {
  try {
    capi::Ref lines = read_lines(module, file_path);
    std::optional<capi::Ref> new_lines =
        lines_with_insertion(lines.get(), code_to_add, target_line, placement);
    if (!new_lines) {
      print_line(module, not_found_message(target_line).get());
      return;
    }
    rewrite_file(module, file_path, new_lines->get());
  } catch (const capi::PythonError&) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) {
      throw;
    }
    const capi::RaisedException error = capi::RaisedException::take();
    capi::Ref head = capi::text("An error occurred: ");
    capi::Ref error_text = capi::check(PyObject_Str(error.get()));
    capi::Ref message = capi::check(PyUnicode_Concat(head.get(), error_text.get()));
    print_line(module, message.get());
  }
}

// Parameters by position or keyword, with the interpreter's own messages for a wrong call.
PyObject* insertion_call(const capi::Callable& callable, PyObject* module, PyObject* args,
                         PyObject* kwargs, const char* format, Placement placement) {
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const char* const parameters[] = {"file_path", "code_to_add", "target_line", nullptr};
    PyObject* file_path = nullptr;
    PyObject* code_to_add = nullptr;
    PyObject* target_line = nullptr;
    // Whatever comes by keyword is held by `keywords` until the call returns.
    const capi::OwnedKeywords keywords = capi::parse_arguments(
        callable, args, kwargs, format, parameters, &file_path, &code_to_add, &target_line);
    insert(module, file_path, code_to_add, target_line, placement);
    return capi::Ref::borrow(Py_None);
  });
}

const capi::Callable after_line{"add_code_after_line", "Add_strategy_Varnel.add_code_after_line",
                                capi::Where{}};

PyObject* add_code_after_line(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_call(after_line, module, args, kwargs, "OOO:add_code_after_line",
                        Placement::joined_to_line);
}

const capi::Callable after_two_lines{"add_code_after_two_lines",
                                     "Add_strategy_Varnel.add_code_after_two_lines",
                                     capi::Where{}};

PyObject* add_code_after_two_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_call(after_two_lines, module, args, kwargs, "OOO:add_code_after_two_lines",
                        Placement::after_one_line);
}

const capi::Callable after_three_lines{"add_code_after_three_lines",
                                       "Add_strategy_Varnel.add_code_after_three_lines",
                                       capi::Where{}};

PyObject* add_code_after_three_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
  return insertion_call(after_three_lines, module, args, kwargs,
                        "OOO:add_code_after_three_lines", Placement::after_three_lines);
}

}  // namespace

PyMethodDef insertion_callables[] = {
    {"add_code_after_line", capi::keyword_method(add_code_after_line), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"add_code_after_two_lines", capi::keyword_method(add_code_after_two_lines),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"add_code_after_three_lines", capi::keyword_method(add_code_after_three_lines),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace varnel::installer
