// A text file read whole as lines: the interpreter's open(path, "r") (default encoding,
// universal newlines) and readlines(), the file closed again before anything else happens.
#pragma once

#include "capi/ref.hpp"

namespace installer {

// A list of str, each ending in "\n" but perhaps the last.
capi::Ref read_lines(PyObject* module, PyObject* file_path);

}  // namespace installer
