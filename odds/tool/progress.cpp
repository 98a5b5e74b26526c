/*
 * Keeps one status line on standard error up to date while solves run. solving() hands out a
 * callback that calls show(), which limits how often the line is redrawn, and the destructor wipes
 * it. The callback holds a pointer to the Progress object, which must therefore outlive each solve
 * that uses it.
 */
#include "odds/tool/progress.hpp"

#include "odds/solver/number_text.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace varnel::odds {

namespace {

constexpr auto quiet_time = std::chrono::seconds(1);
constexpr auto refresh_time = std::chrono::milliseconds(200);

bool standard_error_is_terminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

// shown_at_ copies start_, which works because start_ is declared before it and so is initialised
// first.
Progress::Progress(std::size_t candidates)
    : terminal_(standard_error_is_terminal()), candidates_(candidates), start_(Clock::now()),
      shown_at_(start_) {}

Progress::~Progress() {
  if (shown_width_ != 0) {
    // Pads an empty string to the widest line shown, which blanks the row, and returns the cursor
    // to its start.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_width_), "");
    std::fflush(stderr);
  }
}

CancelCheck Progress::solving(std::size_t index, double base_unit) {
  if (!terminal_) {
    return {};
  }
  return [this, index, base_unit] { show(index, base_unit); };
}

void Progress::show(std::size_t index, double base_unit) {
  const Clock::time_point now = Clock::now();
  // A nonzero width means a line was already drawn, so the first one waits only for quiet_time and
  // the refresh limit applies from then on.
  if (now - start_ < quiet_time || (shown_width_ != 0 && now - shown_at_ < refresh_time)) {
    return;
  }
  shown_at_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.0f s", seconds);
  std::string line = "varnel-odds: solving base unit " + number_text(base_unit) + " (" +
                     std::to_string(index + 1) + " of " + std::to_string(candidates_) + "), " +
                     elapsed;
  const std::size_t width = line.size();
  if (width < shown_width_) {
    // Spaces cover the tail of a longer line before: 50 characters after 54 get 4 spaces.
    line.append(shown_width_ - width, ' ');
  }
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  shown_width_ = std::max(shown_width_, width);
}

}  // namespace varnel::odds
