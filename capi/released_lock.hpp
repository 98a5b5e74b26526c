// Running plain C++ with the interpreter lock released, so that other threads run meanwhile.
// Only for work on copied inputs that touches no Python object.
#pragma once

#include "capi/errors.hpp"

#include <type_traits>
#include <utility>

namespace capi {

class ReleasedLock {
 public:
  // Runs work(lock) with the lock released and takes it back on every way out, before an
  // exception from work goes on. Not in a destructor: taking the lock can end the thread
  // (thread_is_ending in ref.hpp), which must not happen while another exception unwinds.
  template <class Work>
  static auto run(Work&& work) {
    ReleasedLock lock;
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Work&, ReleasedLock&>>) {
        work(lock);
        lock.take_back();
      } else {
        auto result = work(lock);
        lock.take_back();
        return result;
      }
    } catch (const PythonError&) {
      lock.take_back();
      throw;
    } catch (const std::exception&) {
      lock.take_back();
      throw;
    }
  }

  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

  // Takes the lock back for a moment to let the interpreter run its signal handlers (in the
  // main thread); throws PythonError when one of them raised, with the lock held (the error
  // is read under it), which run() then leaves as it is.
  void check_signals(Where where = {}) {
    take_back();
    check_status(PyErr_CheckSignals(), where);
    saved_ = PyEval_SaveThread();
  }

 private:
  ReleasedLock() noexcept : saved_(PyEval_SaveThread()) {}

  void take_back() {
    // Marked held before it is: should the thread be ended in the wait, nothing waits again.
    if (saved_ != nullptr) {
      PyEval_RestoreThread(std::exchange(saved_, nullptr));
    }
  }

  PyThreadState* saved_;  // null while the lock is held
};

}  // namespace capi
