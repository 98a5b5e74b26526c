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
  ~ReleasedLock() {
    if (saved_ != nullptr) {
      PyEval_RestoreThread(saved_);
    }
  }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

  // Takes the lock back for a moment to let the interpreter run its signal handlers (in the
  // main thread); throws PythonError when one of them raised, with the lock held (the error
  // is read under it), which the destructor then leaves as it is.
  void check_signals(Where where = {}) {
    PyEval_RestoreThread(saved_);
    saved_ = nullptr;
    check_status(PyErr_CheckSignals(), where);
    saved_ = PyEval_SaveThread();
  }

 private:
  PyThreadState* saved_;  // null while the lock is held
};

}  // namespace capi
