// A long solve calls its cancel check every so often, so that its caller can look at the
// world outside (a signal, a cancelled request) and abandon the solve by throwing.
#pragma once

#include <cstdint>
#include <functional>

namespace varnel::odds {

using CancelCheck = std::function<void()>;

// Calls the cancel check once per `period` units of work done; none when it is empty.
class CancelCheckPacer {
 public:
  CancelCheckPacer(const CancelCheck& cancel_check, std::int64_t period)
      : cancel_check_(cancel_check), period_(period), due_(period) {}

  void advance(std::int64_t work) {
    due_ -= work;
    if (due_ <= 0) {
      due_ = period_;
      if (cancel_check_) {
        cancel_check_();
      }
    }
  }

 private:
  const CancelCheck& cancel_check_;
  std::int64_t period_;
  std::int64_t due_;
};

}  // namespace varnel::odds
