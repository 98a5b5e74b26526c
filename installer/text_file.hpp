// The installer's text files, read and written whole through the interpreter's open().
//
// Writing never does worse than writing in place. The new text goes to a temporary file
// beside the file's real path, which then takes the file's place, only where that leaves the
// same file behind: the writer owns it, it has a single link and no set-id bit, the
// temporary file has taken on its mode, group and extended attributes, and the replace
// succeeds. Otherwise (another user's file, a second hard link, a set-user-id or
// set-group-id file, whose bits the system may clear on writing, a group or attribute the
// process may not set, a folder that refuses new files, a bind-mounted file, another device)
// the text already built is written in place.
#pragma once

#include "capi/ref.hpp"

namespace varnel::installer {

// The lines of a text file: open(path, "r") (default encoding, universal newlines) and
// readlines(), the file closed again before anything else happens. A list of str, each
// ending in "\n" but perhaps the last.
capi::Ref read_lines(PyObject* module, PyObject* file_path);

// Writes the pieces of `new_lines` (a list), joined with nothing between them, through the
// interpreter's open(..., "w"): default encoding, "\n" written as the platform's separator.
// A piece the default encoding cannot take is refused before the file is touched.
// On any error, an interrupt included, no temporary file remains, and the file is left byte
// for byte as it was unless the error came from writing it in place (which truncates as
// open(..., "w") does).
void rewrite_file(PyObject* module, PyObject* file_path, PyObject* new_lines);

}  // namespace varnel::installer
