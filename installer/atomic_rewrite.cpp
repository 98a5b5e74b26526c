#include "installer/atomic_rewrite.hpp"

#include "capi/calls.hpp"
#include "installer/cleanup.hpp"

namespace installer {

namespace {

// The whole new text, built before any file is touched. A piece that is not text is
// refused with the message a text file's write() gives.
capi::Ref whole_text(PyObject* new_lines, capi::Where where = {}) {
  const Py_ssize_t count = PyList_GET_SIZE(new_lines);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* piece = PyList_GET_ITEM(new_lines, i);
    if (!PyUnicode_Check(piece)) {
      capi::raise(PyExc_TypeError, where, "write() argument must be str, not %.200s",
                  piece == Py_None ? "None" : Py_TYPE(piece)->tp_name);
    }
  }
  capi::Ref nothing = capi::text("", where);
  return capi::check(PyUnicode_Join(nothing.get(), new_lines), where);
}

// An attribute that only some platforms define (OSError.winerror), else None.
capi::Ref optional_attribute(PyObject* object, PyObject* attribute_name) {
  capi::Ref value = capi::Ref::steal(PyObject_GetAttr(object, attribute_name));
  if (!value) {
    PyErr_Clear();
    return capi::Ref::borrow(Py_None);
  }
  return value;
}

// An OSError that names a file is re-raised naming `file_path`, so that the caller never
// sees the name of the temporary file (or of the real path behind a link).
void name_the_file_in_error(PyObject* file_path) noexcept {
  if (!PyErr_ExceptionMatches(PyExc_OSError)) {
    return;
  }
  capi::Ref error = capi::Ref::steal(PyErr_GetRaisedException());
  try {
    capi::Ref filename = capi::attribute(error.get(), capi::name<"filename">());
    if (filename.get() == Py_None) {
      PyErr_SetRaisedException(error.release());
      return;
    }
    capi::Ref errno_value = capi::attribute(error.get(), capi::name<"errno">());
    capi::Ref strerror = capi::attribute(error.get(), capi::name<"strerror">());
    capi::Ref winerror = optional_attribute(error.get(), capi::name<"winerror">());
    capi::Ref error_type = capi::Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(error.get())));
    capi::Ref renamed = capi::call(error_type, errno_value, strerror, file_path, winerror);
    capi::Ref traceback = capi::Ref::steal(PyException_GetTraceback(error.get()));
    if (traceback) {
      capi::check_status(PyException_SetTraceback(renamed.get(), traceback.get()));
    }
    PyErr_SetRaisedException(renamed.release());
  } catch (...) {
    PyErr_Clear();
    PyErr_SetRaisedException(error.release());
  }
}

// open(target, "w"), write, close; the file object is closed also when writing fails.
void write_text(PyObject* module, PyObject* target, PyObject* text) {
  capi::Ref write_mode = capi::text("w");
  capi::Ref file = capi::call(capi::global(module, capi::name<"open">()), target, write_mode);
  capi::Ref close = capi::attribute(file.get(), capi::name<"close">());
  try {
    capi::call(capi::attribute(file.get(), capi::name<"write">()), text);
  } catch (const capi::PythonError&) {
    clean_up_keeping_error([&] { capi::call(close); });
    throw;
  }
  capi::call(close);
}

// Opening for appending fails exactly where opening for writing would, with the same error
// naming the file, but changes nothing.
void check_writable(PyObject* module, PyObject* file_path) {
  capi::Ref append_mode = capi::text("a");
  capi::Ref file =
      capi::call(capi::global(module, capi::name<"open">()), file_path, append_mode);
  capi::call(capi::attribute(file.get(), capi::name<"close">()));
}

// A str, or bytes where the paths are bytes.
capi::Ref path_text(const char* text, bool as_bytes, capi::Where where = {}) {
  return as_bytes ? capi::check(PyBytes_FromString(text), where) : capi::text(text, where);
}

// An empty temporary file beside `real_path`, named after it ("index.html.k3j2x1.tmp") and
// closed again, or a null Ref where that folder may not be written (PermissionError, cleared).
capi::Ref make_temporary_file(PyObject* os, PyObject* os_path, PyObject* real_path) {
  const bool as_bytes = PyBytes_Check(real_path);
  capi::Ref folder = capi::call(capi::attribute(os_path, capi::name<"dirname">()), real_path);
  capi::Ref name = capi::call(capi::attribute(os_path, capi::name<"basename">()), real_path);
  capi::Ref dot = path_text(".", as_bytes);
  capi::Ref prefix = capi::check(PyNumber_Add(name.get(), dot.get()));
  capi::Ref suffix = path_text(".tmp", as_bytes);

  capi::Ref tempfile = capi::check(PyImport_ImportModule("tempfile"));
  capi::Ref mkstemp = capi::attribute(tempfile.get(), capi::name<"mkstemp">());
  capi::Ref no_arguments = capi::check(PyTuple_New(0));
  capi::Ref keywords = capi::check(PyDict_New());
  capi::check_status(PyDict_SetItem(keywords.get(), capi::name<"suffix">(), suffix.get()));
  capi::check_status(PyDict_SetItem(keywords.get(), capi::name<"prefix">(), prefix.get()));
  capi::check_status(PyDict_SetItem(keywords.get(), capi::name<"dir">(), folder.get()));
  capi::Ref made =
      capi::Ref::steal(PyObject_Call(mkstemp.get(), no_arguments.get(), keywords.get()));
  if (!made) {
    if (PyErr_ExceptionMatches(PyExc_PermissionError)) {
      PyErr_Clear();
      return {};
    }
    capi::throw_error({});
  }
  capi::Ref descriptor = capi::Ref::borrow(PyTuple_GET_ITEM(made.get(), 0));
  capi::Ref temporary = capi::Ref::borrow(PyTuple_GET_ITEM(made.get(), 1));
  try {
    capi::call(capi::attribute(os, capi::name<"close">()), descriptor);
  } catch (const capi::PythonError&) {
    clean_up_keeping_error(
        [&] { capi::call(capi::attribute(os, capi::name<"unlink">()), temporary); });
    throw;
  }
  return temporary;
}

// Gives the temporary file the real file's permission bits and text, then puts it in the
// real file's place.
void fill_and_replace(PyObject* module, PyObject* os, PyObject* temporary, PyObject* real_path,
                      PyObject* text) {
  capi::Ref status = capi::call(capi::attribute(os, capi::name<"stat">()), real_path);
  capi::Ref mode = capi::attribute(status.get(), capi::name<"st_mode">());
  capi::Ref permission_bits = capi::integer(07777);
  capi::Ref permissions = capi::check(PyNumber_And(mode.get(), permission_bits.get()));
  capi::call(capi::attribute(os, capi::name<"chmod">()), temporary, permissions);
  write_text(module, temporary, text);
  capi::call(capi::attribute(os, capi::name<"replace">()), temporary, real_path);
}

}  // namespace

void rewrite_file(PyObject* module, PyObject* file_path, PyObject* new_lines) {
  capi::Ref text = whole_text(new_lines);
  check_writable(module, file_path);
  try {
    capi::Ref os = capi::global(module, capi::name<"os">());
    capi::Ref os_path = capi::attribute(os.get(), capi::name<"path">());
    capi::Ref real_path =
        capi::call(capi::attribute(os_path.get(), capi::name<"realpath">()), file_path);
    capi::Ref temporary = make_temporary_file(os.get(), os_path.get(), real_path.get());
    if (!temporary) {
      write_text(module, file_path, text.get());
      return;
    }
    try {
      fill_and_replace(module, os.get(), temporary.get(), real_path.get(), text.get());
    } catch (const capi::PythonError&) {
      clean_up_keeping_error(
          [&] { capi::call(capi::attribute(os.get(), capi::name<"unlink">()), temporary); });
      throw;
    }
  } catch (const capi::PythonError&) {
    name_the_file_in_error(file_path);
    throw;
  }
}

}  // namespace installer
