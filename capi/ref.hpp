// Owned references. Logic code holds every PyObject through Ref, so each reference is
// released exactly once on every path, errors included.
//
// Rules of use:
// - A raw PyObject* is borrowed: it is valid only while something else holds the object
//   (the caller's argument, a Ref further up, a container nobody can change meanwhile).
//   Hold a Ref as soon as Python code may run before the last use.
// - A Ref owns one reference. Ref::steal takes over a new reference (a C-API result);
//   Ref::borrow adds one to a borrowed object; release() hands it on (to the interpreter,
//   or to a C-API call that steals it); get() lends it out and keeps it.
// - A failure is a thrown PythonError with the interpreter's exception set (errors.hpp),
//   never an empty Ref. A failure the caller handles is a value of outcome.hpp: nothing
//   from unless_raised, or an Outcome holding the exception. Absence (an iterator's end, an
//   attribute a platform lacks) is an empty std::optional<Ref>; a borrowed lookup that
//   finds nothing gives a null PyObject*. So an empty Ref only ever stands for a variable
//   or member not assigned yet, or for the NULL that a C-API parameter takes as "none"
//   (OwnedKeywords::dict in arguments.hpp). tests/python/reliability/test_source_rules.py keeps the
//   forms it can recognise out of the tree.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace capi {

// Whether the interpreter is ending this thread: at exit, CPython 3.12 ends a daemon thread
// that waits for the lock with pthread_exit, which glibc carries out as an unwind, while the
// thread has no thread state. (The C++ bodies never hold a C++ exception without one
// otherwise: work done with the lock released takes it back before its exception goes on.)
// The modules throw PythonError and std::exception's kinds only, and catch only those, so
// that unwind passes every frame as a clean-up: `catch (...)` would catch it too, and
// libc++abi (zig's wheel) cannot throw it on again. Nothing on its way touches the
// interpreter.
inline bool thread_is_ending() noexcept {
  return _PyThreadState_UncheckedGet() == nullptr;
}

class Ref {
 public:
  Ref() noexcept = default;

  // Takes over a new reference (the result of a C-API call that returns one).
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  // Adds a reference to an object borrowed from elsewhere.
  static Ref borrow(PyObject* object) noexcept { return Ref(Py_XNewRef(object)); }

  Ref(const Ref& other) noexcept : object_(Py_XNewRef(other.object_)) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  // The references of a thread the interpreter is ending are left, as C code's are.
  ~Ref() {
    if (object_ != nullptr && !thread_is_ending()) {
      Py_DECREF(object_);
    }
  }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference over to the caller, typically the interpreter.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace capi
