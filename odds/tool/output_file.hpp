// Writing one of the tool's output files.
#pragma once

#include <optional>
#include <string>

namespace varnel::odds {

// Writes `text` to the file at `path`, replacing it. Returns the system's reason when the
// file cannot be opened or written, nothing on success.
std::optional<std::string> write_output_file(const std::string& path, const std::string& text);

}  // namespace varnel::odds
