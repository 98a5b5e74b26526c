/*
 * Writes a whole text to a file through C stdio and turns errno into a readable reason on failure.
 */
#include "odds/tool/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace varnel::odds {

namespace {

std::string system_reason(int error_number) {
  return error_number != 0 ? std::generic_category().message(error_number)
                           : std::string("the write failed");
}

}  // namespace

std::optional<std::string> write_output_file(const std::string& path, const std::string& text) {
  // Cleared so that a failure that sets no errno gets the general text, not a stale reason.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return system_reason(errno);
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved now because fclose may change errno. The file is closed even after a short write, and
  // closing can itself fail while flushing buffered data.
  const int write_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    return system_reason(written ? errno : write_error);
  }
  return std::nullopt;
}

}  // namespace varnel::odds
