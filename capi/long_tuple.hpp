// Tuples of many items that C code builds for an answer (the odds map's rows of cells, a
// season's rows of quantiles): built through checkpoints (checkpoints.hpp), so that signal
// handlers run and a waiting thread gets the lock meanwhile, as the interpreter's own loop
// would let them while it built one.
#pragma once

#include "capi/checkpoints.hpp"

namespace capi {

// Whether a tuple holding `item` can be part of a cycle: the collector's own rule, by which
// it stops tracking a tuple of none such (a tuple is one only while tracked; another
// container may come to hold anything).
inline bool may_be_in_a_cycle(PyObject* item) {
  return PyObject_IS_GC(item) && (!PyTuple_CheckExact(item) || PyObject_GC_IsTracked(item));
}

// The tuple (make_item(0), ..., make_item(count - 1)) of the Refs make_item returns, each
// item a pass of `checkpoints`, which the tuples of one answer share. The collector does not know the tuple until its last item is
// in, so that the Python code run at a checkpoint (a gc callback, another thread's
// gc.get_objects()) never reaches an empty slot; nor afterwards, when no item can be part
// of a cycle, as the collector would leave it after going through all the items at its next
// collection (with the lock held).
template <class MakeItem>
Ref long_tuple(Py_ssize_t count, MakeItem&& make_item, ItemCheckpoints& checkpoints,
               Where where = {}) {
  Ref tuple = check(PyTuple_New(count), where);
  if (count == 0) {
    return tuple;  // the interpreter's shared empty tuple, which the collector never tracks
  }
  PyObject_GC_UnTrack(tuple.get());
  bool collectable = false;
  for (Py_ssize_t index = 0; index < count; ++index) {
    PyObject* item = make_item(index).release();
    collectable = collectable || may_be_in_a_cycle(item);
    PyTuple_SET_ITEM(tuple.get(), index, item);
    checkpoints.pass(where);
  }
  if (collectable) {
    PyObject_GC_Track(tuple.get());
  }
  return tuple;
}

}  // namespace capi
