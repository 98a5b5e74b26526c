/*
 * Unpacks a value into exactly two references by drawing items one at a time from its iterator; a
 * wrong count becomes a ValueError, while an error raised during iteration propagates.
 */
#include "strategy/live/iteration.hpp"

namespace varnel::live {

namespace {

constexpr Py_ssize_t pair_size = 2;

capi::Ref take_item(PyObject* iterator, Py_ssize_t taken, capi::Where where) {
  capi::Ref item = next_item(iterator, where);
  if (!item) {
    // `taken` counts the items already drawn: 0 reads "0 values", 1 reads "1 value".
    capi::raise(PyExc_ValueError, where, "need more than %zd value%.1s to unpack", taken,
                taken == 1 ? "" : "s");
  }
  return item;
}

}  // namespace

std::pair<capi::Ref, capi::Ref> unpack_pair(PyObject* value, capi::Where where) {
  capi::Ref iterator = capi::Ref::steal(PyObject_GetIter(value));
  if (!iterator) {
    // The interpreter's own message for a value that cannot be iterated at all.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr &&
        !PySequence_Check(value)) {
      capi::raise(PyExc_TypeError, where, "cannot unpack non-iterable %.200s object",
                  Py_TYPE(value)->tp_name);
    }
    // An iterable type whose own `__iter__` failed keeps its pending error, even a TypeError.
    capi::throw_error(where);
  }
  capi::Ref first = take_item(iterator.get(), 0, where);
  capi::Ref second = take_item(iterator.get(), 1, where);
  // One extra request proves the end, so an endless iterator is refused after three items.
  if (next_item(iterator.get(), where)) {
    capi::raise(PyExc_ValueError, where, "too many values to unpack (expected %zd)", pair_size);
  }
  return {std::move(first), std::move(second)};
}

}  // namespace varnel::live
