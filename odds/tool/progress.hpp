// A line on standard error while the solves run for more than about a second, only when
// standard error is a terminal (a pipe or a file gets nothing): which base unit of how many
// is being solved, and the time so far. The line is cleared when the solves end.
#pragma once

#include "odds/solver/cancel_check.hpp"

#include <chrono>
#include <cstddef>

namespace varnel::odds {

class Progress {
 public:
  explicit Progress(std::size_t candidates);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The cancel check for the solve of candidate `index`.
  CancelCheck solving(std::size_t index, double base_unit);

 private:
  using Clock = std::chrono::steady_clock;
  void show(std::size_t index, double base_unit);

  bool terminal_;
  std::size_t candidates_;
  Clock::time_point start_;
  Clock::time_point shown_at_;
  std::size_t shown_width_ = 0;  // of the line on the screen, 0 when none
};

}  // namespace varnel::odds
