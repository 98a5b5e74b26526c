// Iteration as the interpreter does it for `for x in ...` and for `a, b = value`.
#pragma once

#include "capi/calls.hpp"

#include <utility>

namespace varnel::live {

inline capi::Ref iterate(PyObject* iterable, capi::Where where = {}) {
  return capi::check(PyObject_GetIter(iterable), where);
}

// The next item, or an empty Ref once the iterator is exhausted.
inline capi::Ref next_item(PyObject* iterator, capi::Where where = {}) {
  capi::Ref item = capi::Ref::steal(PyIter_Next(iterator));
  if (!item && PyErr_Occurred()) {
    capi::throw_error(where);
  }
  return item;
}

// `first, second = value`: exactly two items, with this module's wording for a wrong count.
std::pair<capi::Ref, capi::Ref> unpack_pair(PyObject* value, capi::Where where = {});

}  // namespace varnel::live
