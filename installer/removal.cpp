// Removing marked blocks from a file: a block starts at a line holding a start marker and
// ends on the line where the running count of opening minus closing tokens falls to zero or
// below. Errors reach the caller. Tested against the delete_blocks_from_* functions of
// tests/shared/oracles/installer.py.
#include "installer/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/calls.hpp"
#include "capi/entry.hpp"
#include "capi/modules.hpp"
#include "installer/text_file.hpp"

#include <optional>

namespace varnel::installer {

namespace {

struct Tokens {
  const char* opening;
  const char* closing;
};

// Whether any of the markers, taken afresh from `start_markers`, occurs in `line`.
bool holds_start_marker(PyObject* line, PyObject* start_markers, capi::Where where = {}) {
  capi::Ref markers = capi::iterate(start_markers, where);
  while (std::optional<capi::Ref> marker = capi::next_item(markers.get(), where)) {
    if (capi::check_status(PySequence_Contains(line, marker->get()), where) == 1) {
      return true;
    }
  }
  return false;
}

Py_ssize_t occurrences(PyObject* line, PyObject* token, capi::Where where = {}) {
  const Py_ssize_t found = PyUnicode_Count(line, token, 0, PY_SSIZE_T_MAX);
  if (found < 0) {
    capi::throw_error(where);
  }
  return found;
}

// The lines outside every block, in file order.
capi::Ref lines_outside_blocks(PyObject* lines, PyObject* start_markers, Tokens tokens) {
  capi::Ref opening = capi::text(tokens.opening);
  capi::Ref closing = capi::text(tokens.closing);
  capi::Ref kept = capi::check(PyList_New(0));
  bool in_block = false;
  Py_ssize_t open_count = 0;
  // `for line in lines`: the markers' iteration is Python code that may change the list,
  // so its length is read at every step and each line is held while it is tested.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lines); ++i) {
    const capi::Ref line = capi::Ref::borrow(PyList_GET_ITEM(lines, i));
    if (holds_start_marker(line.get(), start_markers)) {
      in_block = true;
      open_count = 0;
    }
    if (in_block) {
      open_count +=
          occurrences(line.get(), opening.get()) - occurrences(line.get(), closing.get());
      if (open_count <= 0) {
        in_block = false;
      }
    } else {
      capi::check_status(PyList_Append(kept.get(), line.get()));
    }
  }
  return kept;
}

// Parameters by position or keyword, with the interpreter's own messages for a wrong call.
PyObject* removal_call(const capi::Callable& callable, PyObject* module, PyObject* args,
                       PyObject* kwargs, const char* format, Tokens tokens) {
  return capi::run_callable(callable.qualified_name, callable.defined, [&] {
    const char* const parameters[] = {"file_path", "start_markers", nullptr};
    PyObject* file_path = nullptr;
    PyObject* start_markers = nullptr;
    // Whatever comes by keyword is held by `keywords` until the call returns.
    const capi::OwnedKeywords keywords = capi::parse_arguments(
        callable, args, kwargs, format, parameters, &file_path, &start_markers);
    capi::Ref lines = read_lines(module, file_path);
    capi::Ref kept = lines_outside_blocks(lines.get(), start_markers, tokens);
    rewrite_file(module, file_path, kept.get());
    return capi::Ref::borrow(Py_None);
  });
}

const capi::Callable from_html_file{"delete_blocks_from_html_file",
                                    "Add_strategy_Varnel.delete_blocks_from_html_file",
                                    capi::Where{}};

PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  return removal_call(from_html_file, module, args, kwargs, "OO:delete_blocks_from_html_file",
                      {"<div", "</div>"});
}

const capi::Callable from_js_file{"delete_blocks_from_js_file",
                                  "Add_strategy_Varnel.delete_blocks_from_js_file",
                                  capi::Where{}};

PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  return removal_call(from_js_file, module, args, kwargs, "OO:delete_blocks_from_js_file",
                      {"{", "}"});
}

}  // namespace

PyMethodDef removal_callables[] = {
    {"delete_blocks_from_html_file", capi::keyword_method(delete_blocks_from_html_file),
     METH_VARARGS | METH_KEYWORDS,
     "Removes all blocks of code in an HTML file that start with any of the start markers,\n"
     "up to the corresponding closing tag.\n"
     "\n"
     ":param file_path: Path to the HTML file.\n"
     ":param start_markers: List of start markers that signify the beginning of a block to "
     "remove.\n"},
    {"delete_blocks_from_js_file", capi::keyword_method(delete_blocks_from_js_file),
     METH_VARARGS | METH_KEYWORDS,
     "Removes all blocks of code in a JavaScript file that start with any of the start\n"
     "markers, up to the next closing brace.\n"
     "\n"
     ":param file_path: Path to the JavaScript file.\n"
     ":param start_markers: List of start markers that signify the beginning of a block to "
     "remove.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace varnel::installer
