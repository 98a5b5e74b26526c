// Calls that may fail in a way the caller handles: the failure is a value here, never an
// empty Ref. unless_raised covers "this call may raise X, which means nothing"; Outcome
// holds the value or the exception itself, for a caller that looks at the exception, runs a
// step before raising it again, or drops it.
#pragma once

#include "capi/errors.hpp"

#include <optional>
#include <utility>
#include <variant>

namespace capi {

// A C-API result that may be a failure with `kind` (or a subclass of it): the value, or
// nothing with that exception cleared. Any other exception throws.
inline std::optional<Ref> unless_raised(PyObject* result, PyObject* kind, Where where = {}) {
  if (result != nullptr) {
    return Ref::steal(result);
  }
  if (!PyErr_ExceptionMatches(kind)) {
    throw_error(where);
  }
  PyErr_Clear();
  return std::nullopt;
}

// An exception taken out of the interpreter's error indicator, held while the caller looks at
// it, and then raised again or dropped with the object.
class RaisedException {
 public:
  // Takes the pending exception, which must be set.
  static RaisedException take() noexcept {
    return RaisedException(Ref::steal(PyErr_GetRaisedException()));
  }

  PyObject* get() const noexcept { return exception_.get(); }
  bool is(PyObject* kind) const noexcept {
    return PyErr_GivenExceptionMatches(exception_.get(), kind) != 0;
  }
  // `raise self from ...`'s implicit context: `earlier` was being handled when this one rose.
  void set_context(RaisedException earlier) noexcept {
    PyException_SetContext(exception_.get(), earlier.exception_.release());
  }
  // Pending again, and thrown for the caller's line.
  [[noreturn]] void raise_again(Where where = {}) && {
    PyErr_SetRaisedException(exception_.release());
    throw_error(where);
  }

 private:
  explicit RaisedException(Ref exception) noexcept : exception_(std::move(exception)) {}
  Ref exception_;
};

// What a call that may fail gave: its value, or the exception it raised.
class Outcome {
 public:
  // A C-API result: a new reference, or NULL with the exception set.
  static Outcome of(PyObject* result) noexcept {
    if (result != nullptr) {
      return Outcome(Ref::steal(result));
    }
    return Outcome(RaisedException::take());
  }
  // The value `body` returns, or the exception of the PythonError it throws.
  template <class Body>
  static Outcome of_steps(Body&& body) {
    try {
      return Outcome(body());
    } catch (const PythonError&) {
      return Outcome(RaisedException::take());
    }
  }

  // The exception, or null for a value.
  RaisedException* raised() noexcept { return std::get_if<RaisedException>(&result_); }
  // The value, or the exception raised again.
  Ref value(Where where = {}) && {
    if (RaisedException* exception = raised()) {
      std::move(*exception).raise_again(where);
    }
    return std::get<Ref>(std::move(result_));
  }

 private:
  explicit Outcome(Ref value) noexcept : result_(std::move(value)) {}
  explicit Outcome(RaisedException exception) noexcept : result_(std::move(exception)) {}
  std::variant<Ref, RaisedException> result_;
};

}  // namespace capi
