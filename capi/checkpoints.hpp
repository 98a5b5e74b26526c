// Points in long loops of C code where the interpreter does what its own eval loop does
// between two instructions: signal handlers run (in the main thread, with a collection the
// interpreter has scheduled), and a thread that waits for the interpreter lock gets it.
// Any Python code can run there, so a loop that passes one holds everything it uses with
// references of its own and reads again what Python code can change. (The engine, whose
// slices of spins use no Python object, lets other threads run during each slice instead:
// strategy/analysis/fast_path.cpp.)
#pragma once

#include "capi/errors.hpp"

#include <chrono>
#include <optional>

namespace capi {

// PyErr_CheckSignals; an exception from a handler is thrown as PythonError.
void check_signals(Where where = {});

// Whether the process has a thread state besides the caller's, in any interpreter (legacy
// sub-interpreters share the lock): a thread that may come to wait for the lock.
bool other_threads_exist();

// Releases the interpreter lock for a short real pause when the process has other threads
// that could wait for it. A release without a pause lets none of them run: the lock is taken
// back before a waiter wakes, and each release makes the waiter start its wait for a switch
// interval afresh, so that it never asks for the lock either.
void let_waiting_threads_run();

// The interpreter's switch interval, sys.getswitchinterval().
std::chrono::steady_clock::duration switch_interval(Where where = {});

// Half the switch interval, never less than a few pauses: the longest a loop goes between
// two hand-overs of the lock (or the engine between two checkpoints), so that a waiting
// thread waits less than the eval loop would let it.
std::chrono::steady_clock::duration hand_over_interval(
    std::chrono::steady_clock::duration switch_interval);

// Signals at every pass, as the eval loop checks them at every backward jump; the lock
// handed over once a hand-over interval has passed, the clock read every
// `passes_between_clock_reads` passes (1 for loops of long steps).
class Checkpoints {
 public:
  explicit Checkpoints(int passes_between_clock_reads, Where where = {})
      : passes_between_clock_reads_(passes_between_clock_reads),
        passes_to_clock_(passes_between_clock_reads),
        interval_(hand_over_interval(switch_interval(where))),
        next_(std::chrono::steady_clock::now() + interval_) {}

  void pass(Where where = {}) {
    check_signals(where);
    if (--passes_to_clock_ == 0) {
      passes_to_clock_ = passes_between_clock_reads_;
      hand_over_when_due();
    }
  }

 private:
  void hand_over_when_due();

  int passes_between_clock_reads_;
  int passes_to_clock_;
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point next_;
};

// Small items (a pair of floats) take some tens of nanoseconds: a clock read every thousand
// costs nothing and still comes every few tens of microseconds.
inline constexpr int items_between_clock_reads = 1024;

// The checkpoints of a loop over many small items, an answer's or an input's, which counts
// them all together: a map of a thousand rows of two hundred cells is long though none of
// its tuples is. Fewer items than between two clock reads take a few tens of microseconds,
// as many a call of C code does, and pass none: their setting up (sys.getswitchinterval())
// cost odds() for a hundred balances 3 %.
class ItemCheckpoints {
 public:
  void pass(Where where = {}) {
    if (checkpoints_) {
      checkpoints_->pass(where);
    } else if (++items_ == items_between_clock_reads) {
      checkpoints_.emplace(items_between_clock_reads, where);
    }
  }

 private:
  int items_ = 0;
  std::optional<Checkpoints> checkpoints_;
};

}  // namespace capi
