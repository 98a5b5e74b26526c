// The two removal callables: delete_blocks_from_html_file and delete_blocks_from_js_file,
// each taking file_path and start_markers.
#pragma once

#include "capi/ref.hpp"

namespace installer {

// Null-terminated, for PyModule_AddFunctions; both carry docstrings.
extern PyMethodDef removal_callables[];

}  // namespace installer
