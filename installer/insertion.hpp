// The three insertion callables: add_code_after_line, add_code_after_two_lines and
// add_code_after_three_lines, each taking file_path, code_to_add and target_line.
#pragma once

#include "capi/ref.hpp"

namespace installer {

// Null-terminated, for PyModule_AddFunctions; no docstrings.
extern PyMethodDef insertion_callables[];

}  // namespace installer
