// The five callables of the installer module, as the method tables the installation adds.
#pragma once

#include "capi/ref.hpp"

namespace varnel::installer {

// Null-terminated, for PyModule_AddFunctions.
// add_code_after_line, add_code_after_two_lines and add_code_after_three_lines, each taking
// file_path, code_to_add and target_line (insertion.cpp); no docstrings.
extern PyMethodDef insertion_callables[];
// delete_blocks_from_html_file and delete_blocks_from_js_file, each taking file_path and
// start_markers (removal.cpp); both carry docstrings.
extern PyMethodDef removal_callables[];

}  // namespace varnel::installer
