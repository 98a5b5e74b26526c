#include "capi/checkpoints.hpp"

#include <algorithm>
#include <thread>

namespace capi {

namespace {

// Long enough for a thread blocked on the lock to wake and take it, also on a busy virtual
// machine (50 us were not: waits of 20 ms and more); a pause that nobody uses costs this
// much every hand-over interval.
constexpr auto hand_over_pause = std::chrono::microseconds(200);
// With a switch interval made tiny, the pauses still take no more than a fifth of the time.
constexpr auto shortest_hand_over_interval = 4 * hand_over_pause;

}  // namespace

// Only the list heads and the caller's own link are read, never another thread's state.
bool other_threads_exist() {
  PyThreadState* self = PyThreadState_Get();
  PyInterpreterState* interpreter = PyThreadState_GetInterpreter(self);
  return PyInterpreterState_Head() != interpreter ||
         PyInterpreterState_Next(interpreter) != nullptr ||
         PyInterpreterState_ThreadHead(interpreter) != self || PyThreadState_Next(self) != nullptr;
}

void check_signals(Where where) {
  check_status(PyErr_CheckSignals(), where);
}

void let_waiting_threads_run() {
  if (!other_threads_exist()) {
    return;
  }
  Py_BEGIN_ALLOW_THREADS
  // Yielding while the pause lasts, so that a waiter on this same processor runs as well.
  const auto until = std::chrono::steady_clock::now() + hand_over_pause;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  Py_END_ALLOW_THREADS
}

std::chrono::steady_clock::duration switch_interval(Where where) {
  // Not through the caller's __import__: a caller's built-ins may lack it.
  Ref sys = check(PyImport_ImportModuleLevel("sys", nullptr, nullptr, nullptr, 0), where);
  Ref getswitchinterval = check(PyObject_GetAttrString(sys.get(), "getswitchinterval"), where);
  Ref seconds = check(PyObject_CallNoArgs(getswitchinterval.get()), where);
  const double value = PyFloat_AsDouble(seconds.get());
  if (value == -1.0 && PyErr_Occurred()) {
    throw_error(where);
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(value));
}

std::chrono::steady_clock::duration hand_over_interval(
    std::chrono::steady_clock::duration switch_interval) {
  return std::max<std::chrono::steady_clock::duration>(switch_interval / 2,
                                                       shortest_hand_over_interval);
}

void Checkpoints::hand_over_when_due() {
  if (std::chrono::steady_clock::now() >= next_) {
    let_waiting_threads_run();
    next_ = std::chrono::steady_clock::now() + interval_;
  }
}

}  // namespace capi
