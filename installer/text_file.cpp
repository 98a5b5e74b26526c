#include "installer/text_file.hpp"

#include "capi/calls.hpp"
#include "capi/globals.hpp"
#include "capi/modules.hpp"
#include "capi/outcome.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

namespace varnel::installer {

namespace {

// The whole new text, built before any file is touched, from pieces that check_encodable
// has found to be text.
capi::Ref whole_text(PyObject* new_lines, capi::Where where = {}) {
  capi::Ref nothing = capi::text("", where);
  return capi::check(PyUnicode_Join(nothing.get(), new_lines), where);
}

// An OSError that names a file is re-raised naming `file_path`, so that the caller never
// sees the name of the temporary file (or of the real path behind a link).
void name_the_file_in_error(PyObject* file_path) {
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
    // OSError.winerror exists on Windows only.
    std::optional<capi::Ref> winerror =
        capi::attribute_if_any(error.get(), capi::name<"winerror">());
    capi::Ref error_type = capi::Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(error.get())));
    capi::Ref renamed = capi::call(error_type, errno_value, strerror, file_path,
                                   winerror.value_or(capi::Ref::borrow(Py_None)));
    std::optional<capi::Ref> traceback =
        capi::check_optional(PyException_GetTraceback(error.get()));
    if (traceback) {
      capi::check_status(PyException_SetTraceback(renamed.get(), traceback->get()));
    }
    PyErr_SetRaisedException(renamed.release());
  } catch (const capi::PythonError&) {  // the first error stays the one the caller sees
    PyErr_Clear();
    PyErr_SetRaisedException(error.release());
  } catch (const std::exception&) {
    PyErr_Clear();
    PyErr_SetRaisedException(error.release());
  }
}

// Runs `steps`; an OSError from them is cleared and reported as false, any other error
// goes on to the caller.
template <class Steps>
bool succeeds(Steps&& steps) {
  try {
    steps();
    return true;
  } catch (const capi::PythonError&) {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) {
      throw;
    }
    PyErr_Clear();
    return false;
  }
}

// `with open(path, mode) as file: use(file)`, but for a failing `use`: then a failing close
// is passed over, and the caller sees the first error.
template <class Use>
void with_open_file(PyObject* module, PyObject* path, const char* mode, Use&& use) {
  capi::Ref file_mode = capi::text(mode);
  capi::Ref file = capi::call(capi::global(module, capi::name<"open">()), path, file_mode);
  capi::Ref close = capi::attribute(file.get(), capi::name<"close">());
  try {
    use(file.get());
  } catch (const capi::PythonError&) {
    capi::clean_up_keeping_error([&] { capi::call(close); });
    throw;
  }
  capi::call(close);
}

void write_text(PyObject* module, PyObject* target, PyObject* text) {
  with_open_file(module, target, "w", [&](PyObject* file) {
    capi::call(capi::attribute(file, capi::name<"write">()), text);
  });
}

// Opening for appending fails exactly where opening for writing would, with the same error
// naming the file, but changes nothing.
void check_writable(PyObject* module, PyObject* file_path) {
  with_open_file(module, file_path, "a", [](PyObject*) {});
}

// The file functions of the installer's `os`, and the file's status as os.stat gives it.
struct Files {
  PyObject* os;

  capi::Ref function(PyObject* function_name) const { return capi::attribute(os, function_name); }
  capi::Ref stat(PyObject* path) const { return capi::call(function(capi::name<"stat">()), path); }
  void remove(PyObject* path) const { capi::call(function(capi::name<"unlink">()), path); }
};

capi::Ref field(PyObject* status, PyObject* field_name, capi::Where where = {}) {
  return capi::attribute(status, field_name, where);
}

bool same_field(PyObject* status, PyObject* other_status, PyObject* field_name) {
  return capi::compare(field(status, field_name).get(), field(other_status, field_name).get(),
                       Py_EQ);
}

capi::Ref permission_bits(PyObject* status) {
  capi::Ref mode = field(status, capi::name<"st_mode">());
  capi::Ref bits = capi::integer(07777);
  return capi::check(PyNumber_And(mode.get(), bits.get()));
}

// Whether `path` (followed through its links) is a regular file, stat.S_ISREG.
bool is_regular_file(const Files& files, PyObject* path) {
  capi::Ref stat_module = capi::loaded_or_imported_module(capi::name<"stat">());
  capi::Ref status = files.stat(path);
  return capi::is_true(capi::call(capi::attribute(stat_module.get(), capi::name<"S_ISREG">()),
                                  field(status.get(), capi::name<"st_mode">()))
                           .get());
}

// The writer owns the file and it has no second link: a file put in its place is then the
// same file to everyone who reaches it. Where the platform has no user ids (no
// os.geteuid), ownership is not asked. A set-user-id or set-group-id file is never
// replaced: writing into it, the system clears those bits as it sees fit (Linux for a
// writer without CAP_FSETID), which a replace would not.
bool replace_may_keep_the_file(const Files& files, PyObject* original) {
  capi::Ref one = capi::integer(1);
  if (!capi::compare(field(original, capi::name<"st_nlink">()).get(), one.get(), Py_EQ)) {
    return false;
  }
  capi::Ref set_id_bits = capi::integer(06000);  // stat.S_ISUID | stat.S_ISGID
  capi::Ref mode = field(original, capi::name<"st_mode">());
  if (capi::is_true(capi::check(PyNumber_And(mode.get(), set_id_bits.get())).get())) {
    return false;
  }
  std::optional<capi::Ref> geteuid = capi::attribute_if_any(files.os, capi::name<"geteuid">());
  if (!geteuid) {
    return true;
  }
  capi::Ref writer = capi::call(*geteuid);
  return capi::compare(field(original, capi::name<"st_uid">()).get(), writer.get(), Py_EQ);
}

// A str, or bytes where the paths are bytes.
capi::Ref path_text(capi::Ref text, bool as_bytes, capi::Where where = {}) {
  return as_bytes ? capi::check(PyUnicode_AsASCIIString(text.get()), where) : text;
}

// A name for a temporary file beside `real_path`: "index.html.3f9a0c1d.tmp".
capi::Ref temporary_name(const Files& files, PyObject* real_path) {
  capi::Ref random_bytes = capi::call(files.function(capi::name<"urandom">()), capi::integer(4));
  const auto* bytes = reinterpret_cast<const unsigned char*>(PyBytes_AsString(random_bytes.get()));
  if (bytes == nullptr) {
    capi::throw_error();
  }
  const std::uint32_t value = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                              std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
  capi::Ref suffix = capi::check(PyUnicode_FromFormat(".%08x.tmp", static_cast<unsigned>(value)));
  capi::Ref name_suffix = path_text(suffix, PyBytes_Check(real_path));
  return capi::check(PyNumber_Add(real_path, name_suffix.get()));
}

// A new empty file beside `real_path`, made and closed by the interpreter's C functions
// os.open and os.close, so that no signal handler can run between its making and the
// caller's taking charge of it; or nothing where that folder may not be written
// (PermissionError, cleared).
std::optional<capi::Ref> make_temporary_file(const Files& files, PyObject* real_path) {
  capi::Ref flags = capi::attribute(files.os, capi::name<"O_WRONLY">());
  for (PyObject* flag_name : {capi::name<"O_CREAT">(), capi::name<"O_EXCL">()}) {
    capi::Ref flag = capi::attribute(files.os, flag_name);
    flags = capi::check(PyNumber_Or(flags.get(), flag.get()));
  }
  capi::Ref owner_only = capi::integer(0600);
  capi::Ref open_file = files.function(capi::name<"open">());
  constexpr int attempts = 100;
  for (int attempt = 1;; ++attempt) {
    capi::Ref temporary = temporary_name(files, real_path);
    capi::Outcome opened = capi::Outcome::of(PyObject_CallFunctionObjArgs(
        open_file.get(), temporary.get(), flags.get(), owner_only.get(), nullptr));
    if (capi::RaisedException* error = opened.raised()) {
      if (error->is(PyExc_FileExistsError) && attempt < attempts) {
        continue;
      }
      if (error->is(PyExc_PermissionError)) {
        return std::nullopt;
      }
    }
    capi::Ref descriptor = std::move(opened).value();
    try {
      capi::call(files.function(capi::name<"close">()), descriptor);
    } catch (const capi::PythonError&) {
      capi::clean_up_keeping_error([&] { files.remove(temporary.get()); });
      throw;
    }
    return temporary;
  }
}

// The names of a file's extended attributes, sorted; an empty list where the platform or
// the file system has none.
capi::Ref attribute_names(PyObject* listxattr, PyObject* path) {
  capi::Outcome listed = capi::Outcome::of(PyObject_CallOneArg(listxattr, path));
  if (capi::RaisedException* error = listed.raised(); error && error->is(PyExc_OSError)) {
    capi::Ref errno_module = capi::check(PyImport_ImportModule("errno"));
    capi::Ref code = capi::attribute(error->get(), capi::name<"errno">());
    for (PyObject* unsupported : {capi::name<"ENOTSUP">(), capi::name<"EOPNOTSUPP">()}) {
      std::optional<capi::Ref> value = capi::attribute_if_any(errno_module.get(), unsupported);
      if (value && capi::compare(code.get(), value->get(), Py_EQ)) {
        return capi::check(PyList_New(0));
      }
    }
  }
  capi::Ref names = std::move(listed).value();
  capi::Ref sorted = capi::check(PySequence_List(names.get()));
  capi::check_status(PyList_Sort(sorted.get()));
  return sorted;
}

// Gives the temporary file the original's group (where os.chown exists), its permission
// bits and its extended attributes (where os.listxattr exists), in this order, since a
// change of group clears the set-id bits. True when the temporary file then shows the
// original's mode, owner, group and attribute names; false where the process may not set
// one of them (an OSError, cleared).
bool takes_on_the_original(const Files& files, PyObject* temporary, PyObject* real_path,
                           PyObject* original) {
  // os.chown and os.listxattr exist only where the platform has them.
  std::optional<capi::Ref> chown = capi::attribute_if_any(files.os, capi::name<"chown">());
  std::optional<capi::Ref> listxattr =
      capi::attribute_if_any(files.os, capi::name<"listxattr">());
  capi::Ref original_names;
  const bool set = succeeds([&] {
    if (chown) {
      capi::Ref unchanged = capi::integer(-1);
      capi::call(*chown, temporary, unchanged, field(original, capi::name<"st_gid">()));
    }
    capi::call(files.function(capi::name<"chmod">()), temporary, permission_bits(original));
    if (listxattr) {
      original_names = attribute_names(listxattr->get(), real_path);
      capi::Ref getxattr = files.function(capi::name<"getxattr">());
      capi::Ref setxattr = files.function(capi::name<"setxattr">());
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(original_names.get()); ++i) {
        capi::Ref attribute_name = capi::Ref::borrow(PyList_GET_ITEM(original_names.get(), i));
        capi::Ref value = capi::call(getxattr, real_path, attribute_name);
        capi::call(setxattr, temporary, attribute_name, value);
      }
    }
  });
  if (!set) {
    return false;
  }
  capi::Ref copy = files.stat(temporary);
  if (!capi::compare(permission_bits(copy.get()).get(), permission_bits(original).get(), Py_EQ) ||
      !same_field(copy.get(), original, capi::name<"st_uid">()) ||
      !same_field(copy.get(), original, capi::name<"st_gid">())) {
    return false;
  }
  return !listxattr ||
         capi::compare(attribute_names(listxattr->get(), temporary).get(), original_names.get(),
                       Py_EQ);
}

// Puts the text in the file's place through a temporary file, when that keeps the file as
// an in-place write would; false, with nothing changed and no temporary file left, when the
// text is to be written in place instead. On any error, an interrupt included, the
// temporary file is removed again.
bool replace_with_text(PyObject* module, const Files& files, PyObject* real_path,
                       PyObject* text) {
  capi::Ref original = files.stat(real_path);
  if (!replace_may_keep_the_file(files, original.get())) {
    return false;
  }
  std::optional<capi::Ref> made = make_temporary_file(files, real_path);
  if (!made) {
    return false;
  }
  const capi::Ref temporary = *std::move(made);
  try {
    write_text(module, temporary.get(), text);
    if (takes_on_the_original(files, temporary.get(), real_path, original.get()) &&
        succeeds([&] {
          capi::call(files.function(capi::name<"replace">()), temporary, real_path);
        })) {
      return true;
    }
    files.remove(temporary.get());
    return false;
  } catch (const capi::PythonError&) {
    capi::clean_up_keeping_error([&] { files.remove(temporary.get()); });
    throw;
  }
}

// An in-memory text stream set up as open(path, "w") sets up a file (default encoding,
// strict errors, "\n" as the platform's separator), and the bytes stream under it.
struct FileLikeStream {
  capi::Ref bytes;
  capi::Ref text;

  explicit FileLikeStream(capi::Where where = {}) {
    capi::Ref io = capi::loaded_or_imported_module(capi::name<"io">(where), where);
    bytes = capi::call({capi::attribute(io.get(), capi::name<"BytesIO">(where), where), where});
    text = capi::call({capi::attribute(io.get(), capi::name<"TextIOWrapper">(where), where), where},
                      bytes);
  }
};

// The encoding check made before a file is rewritten, so that a text the default encoding
// cannot take never leaves the file shortened. Writes the pieces of `new_lines` one after
// another, as writelines() does, into a FileLikeStream. The first piece that cannot be
// written raises the error a file's write() gives for it: an unencodable character is named
// by its position inside its piece, a piece that is not text by its type.
void check_encodable(PyObject* new_lines, capi::Where where = {}) {
  FileLikeStream stream(where);
  capi::call({capi::attribute(stream.text.get(), capi::name<"writelines">(where), where), where},
             new_lines);
}

// `text` as open(path, "w") writes it into a file: the bytes of a FileLikeStream.
capi::Ref encoded_as_written(PyObject* text, capi::Where where = {}) {
  FileLikeStream stream(where);
  capi::call({capi::attribute(stream.text.get(), capi::name<"write">(where), where), where}, text);
  capi::call({capi::attribute(stream.text.get(), capi::name<"flush">(where), where), where});
  return capi::call(
      {capi::attribute(stream.bytes.get(), capi::name<"getvalue">(where), where), where});
}

capi::Ref bytes_slice(PyObject* data, Py_ssize_t from, Py_ssize_t to, capi::Where where = {}) {
  return capi::check(PySequence_GetSlice(data, from, to), where);
}

// Writes `text` over a regular file in place, byte for byte as open(path, "w") would, but
// never leaves it shorter than it was: the bytes past its end go first, and when they do
// not fit (a full disk, a file size limit) the file is cut back to its old length, its own
// bytes untouched; the rest then goes over the old bytes, which takes no new space, and the
// file is cut to its new length.
void write_in_place(PyObject* module, const Files& files, PyObject* path, PyObject* text) {
  const capi::Ref data = encoded_as_written(text);
  const Py_ssize_t new_size = PyBytes_GET_SIZE(data.get());
  capi::Ref old_size_object = field(files.stat(path).get(), capi::name<"st_size">());
  const Py_ssize_t old_size = PyLong_AsSsize_t(old_size_object.get());
  if (old_size == -1 && PyErr_Occurred()) {
    capi::throw_error();
  }
  with_open_file(module, path, "r+b", [&](PyObject* file) {
    capi::Ref seek = capi::attribute(file, capi::name<"seek">());
    capi::Ref write = capi::attribute(file, capi::name<"write">());
    capi::Ref truncate = capi::attribute(file, capi::name<"truncate">());
    if (new_size > old_size) {
      capi::Ref end = capi::integer(old_size);
      try {
        capi::call(seek, end);
        capi::call(write, bytes_slice(data.get(), old_size, new_size));
        capi::call(capi::attribute(file, capi::name<"flush">()));
      } catch (const capi::PythonError&) {
        capi::clean_up_keeping_error([&] { capi::call(truncate, end); });
        throw;
      }
    }
    capi::call(seek, capi::integer(0));
    capi::call(write, bytes_slice(data.get(), 0, std::min(old_size, new_size)));
    capi::call(truncate, capi::integer(new_size));
  });
}

}  // namespace

capi::Ref read_lines(PyObject* module, PyObject* file_path) {
  capi::Ref lines;
  with_open_file(module, file_path, "r", [&](PyObject* file) {
    capi::Ref read = capi::call(capi::attribute(file, capi::name<"readlines">()));
    lines = capi::check(PySequence_List(read.get()));
  });
  return lines;
}

void rewrite_file(PyObject* module, PyObject* file_path, PyObject* new_lines) {
  check_encodable(new_lines);
  capi::Ref text = whole_text(new_lines);
  capi::Ref os;  // held for the whole call
  try {
    os = capi::global(module, capi::name<"os">());
    // A device node, a FIFO or a socket is written into, as open(path, "w") does: replacing
    // it would put a regular file where the device was, and opening it for the check
    // below would already be a use of it (a FIFO's reader gets nothing).
    if (!is_regular_file(Files{os.get()}, file_path)) {
      write_text(module, file_path, text.get());
      return;
    }
  } catch (const capi::PythonError&) {
    name_the_file_in_error(file_path);
    throw;
  }
  check_writable(module, file_path);
  try {
    capi::Ref os_path = capi::attribute(os.get(), capi::name<"path">());
    capi::Ref real_path =
        capi::call(capi::attribute(os_path.get(), capi::name<"realpath">()), file_path);
    if (!replace_with_text(module, Files{os.get()}, real_path.get(), text.get())) {
      write_in_place(module, Files{os.get()}, file_path, text.get());
    }
  } catch (const capi::PythonError&) {
    name_the_file_in_error(file_path);
    throw;
  }
}

}  // namespace varnel::installer
