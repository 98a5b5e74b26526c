// A long solve calls its checkpoint every so often, so that its caller can look at the
// world outside (a signal, a cancelled request) and abandon the solve by throwing.
#pragma once

#include <cstdint>
#include <functional>

namespace varnel::odds {

using Checkpoint = std::function<void()>;

// Calls the checkpoint once per `period` units of work done; none when it is empty.
class CheckpointPacer {
 public:
  CheckpointPacer(const Checkpoint& checkpoint, std::int64_t period)
      : checkpoint_(checkpoint), period_(period), due_(period) {}

  void advance(std::int64_t work) {
    due_ -= work;
    if (due_ <= 0) {
      due_ = period_;
      if (checkpoint_) {
        checkpoint_();
      }
    }
  }

 private:
  const Checkpoint& checkpoint_;
  std::int64_t period_;
  std::int64_t due_;
};

}  // namespace varnel::odds
