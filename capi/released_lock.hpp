// Running plain C++ with the interpreter lock released, so that other threads run meanwhile.
// Only for work on copied inputs that touches no Python object.
#pragma once

#include "capi/errors.hpp"

namespace capi {

// Releases the lock for its lifetime and takes it back on every way out, a C++ exception
// included.
class ReleasedLock {
 public:
  ReleasedLock() noexcept : saved_(PyEval_SaveThread()) {}
  ~ReleasedLock() { PyEval_RestoreThread(saved_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

  // Takes the lock back for a moment to let the interpreter run its signal handlers (in the
  // main thread); throws PythonError, the lock released again, when one of them raised.
  void check_signals(Where where = {}) {
    PyEval_RestoreThread(saved_);
    const int status = PyErr_CheckSignals();
    saved_ = PyEval_SaveThread();
    check_status(status, where);
  }

 private:
  PyThreadState* saved_;
};

}  // namespace capi
