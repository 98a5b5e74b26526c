// Writing a text file whole without ever leaving it shortened: the new text goes to a
// temporary file beside the file's real path, which then takes the file's place with the
// file's permission bits. Where no temporary file may be made there (a folder the user may
// not write), the file is written in place instead.
#pragma once

#include "capi/ref.hpp"

namespace installer {

// Writes the pieces of `new_lines` (a list), joined with nothing between them, through the
// interpreter's open(..., "w"): default encoding, "\n" written as the platform's separator.
// On any error the file is left byte for byte as it was and no temporary file remains
// (the in-place fallback excepted, which truncates as open(..., "w") does).
void rewrite_file(PyObject* module, PyObject* file_path, PyObject* new_lines);

}  // namespace installer
