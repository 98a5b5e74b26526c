/*
 * Defines the Python type that wraps a vector of FinalBalance and leaves it unchanged from
 * construction to deallocation. Slices and constructor calls alike end in distribution(), which
 * moves a finished vector into a new object. Reads by index build fresh tuples, while the buffer
 * export lends out the vector's own memory and so relies on nothing resizing or writing it.
 * Pickling stores the raw bytes, which come back through distribution_new() and pairs_of_buffer().
 */
#include "odds/distribution.hpp"

#include "capi/calls.hpp"
#include "capi/checkpoints.hpp"
#include "capi/entry.hpp"
#include "capi/errors.hpp"
#include "capi/modules.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <new>
#include <type_traits>
#include <utility>

namespace varnel::odds::module {

namespace {

// The buffer is the array itself: rows of two doubles, nothing between them.
static_assert(std::is_standard_layout_v<FinalBalance>);
static_assert(sizeof(FinalBalance) == 2 * sizeof(double));
// Column 0 of an exported row is the balance and column 1 the probability. The strides set in
// distribution() and the byte copies in and out rest on this layout.
static_assert(offsetof(FinalBalance, probability) == sizeof(double));

// The interpreter allocates this as raw memory, so `pairs` is constructed by hand in
// distribution() and destroyed by hand in distribution_dealloc().
struct DistributionObject {
  PyObject_HEAD
  std::vector<FinalBalance> pairs;
  // The buffer's shape and strides, which a view reads for as long as it lives.
  Py_ssize_t shape[2];
  // Bytes from one row to the next, then from one column to the next: 16 and 8.
  Py_ssize_t strides[2];
};

// The part before the dot becomes the type's __module__. Pickle imports that module and looks up
// the rest in it, so this must match the name under which the module adds the type.
constexpr const char* type_name = "varnel_odds.Distribution";

// Checks nothing: the object must already be known to be of this type.
DistributionObject& as_distribution(PyObject* object) {
  return *reinterpret_cast<DistributionObject*>(object);
}

Py_ssize_t size_of(PyObject* object) {
  return static_cast<Py_ssize_t>(as_distribution(object).pairs.size());
}

capi::Ref number(double value) { return capi::check(PyFloat_FromDouble(value)); }

// `index` must already lie within the pairs. Each read makes a new tuple, so d[0] is d[0] gives
// False.
capi::Ref pair_at(PyObject* object, Py_ssize_t index) {
  const FinalBalance& entry = as_distribution(object).pairs[static_cast<std::size_t>(index)];
  capi::Ref pair = capi::check(PyTuple_New(2));
  // PyTuple_SET_ITEM takes over the reference, hence release(). Should number() throw, `pair`
  // frees a tuple with a null slot, which tuples allow.
  PyTuple_SET_ITEM(pair.get(), 0, number(entry.balance).release());
  PyTuple_SET_ITEM(pair.get(), 1, number(entry.probability).release());
  PyObject_GC_UnTrack(pair.get());  // two floats: the collector would leave it at once
  return pair;
}

// The order matters: the type is read while the object still exists, and its reference is dropped
// last because tp_free is reached through it.
void distribution_dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  as_distribution(object).pairs.~vector();
  type->tp_free(object);
  Py_DECREF(type);  // instances of a heap type hold it
}

Py_ssize_t distribution_length(PyObject* object) { return size_of(object); }

// The pair at `index`, counted from the start; IndexError outside the pairs.
capi::Ref pair_in_range(PyObject* object, Py_ssize_t index) {
  // This IndexError also ends iteration: the type has no iterator slot, so a for loop counts up
  // from 0 through distribution_item() until it is raised.
  if (index < 0 || index >= size_of(object)) {
    capi::raise(PyExc_IndexError, capi::Where{}, "Distribution index out of range");
  }
  return pair_at(object, index);
}

// The index as the sequence protocol gives it, negative ones already counted from the end.
PyObject* distribution_item(PyObject* object, Py_ssize_t index) {
  return capi::run_callable("Distribution.__getitem__", capi::Where{},
                            [&] { return pair_in_range(object, index); });
}

PyObject* distribution_subscript(PyObject* object, PyObject* key) {
  return capi::run_callable("Distribution.__getitem__", capi::Where{}, [&] {
    const Py_ssize_t size = size_of(object);
    if (PyIndex_Check(key)) {
      // An integer too large for Py_ssize_t raises IndexError instead of being clipped. As -1 is
      // also a valid index, only the pending error tells a failure apart.
      Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
      if (index == -1 && PyErr_Occurred()) {
        capi::throw_error();
      }
      // With five pairs, -1 becomes 4, and -6 becomes -1, which pair_in_range() refuses.
      return pair_in_range(object, index < 0 ? index + size : index);
    }
    if (!PySlice_Check(key)) {
      capi::raise(PyExc_TypeError, capi::Where{},
                  "Distribution indices must be integers or slices, not %.200s",
                  Py_TYPE(key)->tp_name);
    }
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    capi::check_status(PySlice_Unpack(key, &start, &stop, &step));
    // Clips the bounds to the size. For five pairs, [3:100] gives start 3, stop 5 and count 2;
    // [::-1] gives start 4, stop -1 and count 5.
    const Py_ssize_t count = PySlice_AdjustIndices(size, &start, &stop, step);
    const std::vector<FinalBalance>& pairs = as_distribution(object).pairs;
    std::vector<FinalBalance> taken;
    taken.reserve(static_cast<std::size_t>(count));
    // The count drives the loop, so it serves steps of either sign without comparing the index
    // with `stop`.
    for (Py_ssize_t index = start, left = count; left > 0; index += step, --left) {
      taken.push_back(pairs[static_cast<std::size_t>(index)]);
    }
    return distribution(reinterpret_cast<PyObject*>(Py_TYPE(object)), std::move(taken));
  });
}

// Equal to another Distribution of the same pairs; a tuple of pairs is no Distribution,
// as a tuple is no list.
PyObject* distribution_compare(PyObject* object, PyObject* other, int operation) {
  // NotImplemented lets the interpreter ask the other operand; after that, == falls back to
  // identity and < raises TypeError.
  if (Py_TYPE(other) != Py_TYPE(object) || (operation != Py_EQ && operation != Py_NE)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  const std::vector<FinalBalance>& left = as_distribution(object).pairs;
  const std::vector<FinalBalance>& right = as_distribution(other).pairs;
  bool equal = left.size() == right.size();
  for (std::size_t index = 0; equal && index < left.size(); ++index) {
    // Compared as doubles: 0.0 equals -0.0, and a NaN makes a Distribution unequal even to itself.
    equal = left[index].balance == right[index].balance &&
            left[index].probability == right[index].probability;
  }
  // For != the right-hand test is false, so unequal pairs give false == false, which is True.
  return Py_NewRef(equal == (operation == Py_EQ) ? Py_True : Py_False);
}

// The count, and the first and last three pairs: a repr of millions of pairs helps nobody.
PyObject* distribution_repr(PyObject* object) {
  return capi::run_callable("Distribution.__repr__", capi::Where{}, [&] {
    constexpr Py_ssize_t shown_at_each_end = 3;
    const Py_ssize_t size = size_of(object);
    capi::Ref shown = capi::check(PyList_New(0));
    for (Py_ssize_t index = 0; index < size; ++index) {
      // Ten pairs show 0, 1 and 2, then "...", then the index jumps to 7, whose pair is added in
      // this same pass, and 8 and 9 follow. Six pairs are shown whole.
      if (size > 2 * shown_at_each_end && index == shown_at_each_end) {
        capi::check_status(PyList_Append(shown.get(), capi::text("...").get()));
        index = size - shown_at_each_end;
      }
      capi::Ref text = capi::check(PyObject_Repr(pair_at(object, index).get()));
      capi::check_status(PyList_Append(shown.get(), text.get()));
    }
    if (size == 0) {
      return capi::check(PyUnicode_FromFormat("<%s of no pairs>", type_name));
    }
    capi::Ref listed = capi::check(PyUnicode_Join(capi::text(", ").get(), shown.get()));
    return capi::check(PyUnicode_FromFormat("<%s of %zd pair%s: %U>", type_name, size,
                                            size == 1 ? "" : "s", listed.get()));
  });
}

int distribution_get_buffer(PyObject* object, Py_buffer* view, int flags) {
  DistributionObject& self = as_distribution(object);
  // A refused request must leave obj null, so it is cleared before the first check.
  view->obj = nullptr;
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "a Distribution is read-only");
    return -1;
  }
  // Rows of two doubles are Fortran-ordered only when there are at most one of them.
  if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && self.pairs.size() > 1) {
    PyErr_SetString(PyExc_BufferError, "a Distribution's pairs are C-contiguous only");
    return -1;
  }
  static double no_pairs[2];  // a buffer's address is never null, even when it is empty
  // The view's reference keeps this object alive until the view is released, and with it the
  // vector's memory, the shape and the strides.
  view->obj = Py_NewRef(object);
  view->buf = self.pairs.empty() ? static_cast<void*>(no_pairs) : self.pairs.data();
  view->len = static_cast<Py_ssize_t>(self.pairs.size() * sizeof(FinalBalance));
  view->readonly = 1;
  view->itemsize = sizeof(double);
  view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>("d") : nullptr;
  // PyBUF_STRIDES contains the bits of PyBUF_ND, so each request is compared with its whole mask.
  // Testing for any common bit would take a request for the shape alone as one for strides too.
  const bool shaped = (flags & PyBUF_ND) == PyBUF_ND;
  view->ndim = shaped ? 2 : 1;
  view->shape = shaped ? self.shape : nullptr;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? self.strides : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  return 0;
}

// A buffer view held for one read, released on every path.
class HeldBuffer {
 public:
  // If this throws, the destructor does not run, so a view that was never obtained is not
  // released.
  HeldBuffer(PyObject* exporter, int flags) {
    capi::check_status(PyObject_GetBuffer(exporter, &view_, flags));
  }
  // A copy would release the same view twice.
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  ~HeldBuffer() { PyBuffer_Release(&view_); }

  const Py_buffer& view() const { return view_; }

 private:
  Py_buffer view_{};
};

// The pairs of a buffer of doubles, amount then probability (the layout a Distribution
// exports), or of its raw bytes (what pickling keeps).
std::vector<FinalBalance> pairs_of_buffer(PyObject* exporter) {
  // Contiguous memory is asked for, so that one memcpy can take it all. The shape is not looked
  // at: a flat run of four doubles makes two pairs.
  const HeldBuffer held(exporter, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT);
  const Py_buffer& view = held.view();
  // In the buffer protocol a null format means unsigned bytes.
  const std::string_view format = view.format != nullptr ? view.format : "B";
  const bool doubles = view.itemsize == sizeof(double) &&
                       (format == "d" || format == "@d" || format == "=d");
  const bool bytes = view.itemsize == 1 && (format == "B" || format == "b" || format == "c");
  if (!doubles && !bytes) {
    capi::raise(PyExc_TypeError, capi::Where{},
                "Distribution() takes a buffer of doubles or bytes, not of format '%s'",
                std::string(format).c_str());
  }
  // 48 bytes make three pairs; 40 are refused.
  if (view.len % static_cast<Py_ssize_t>(sizeof(FinalBalance)) != 0) {
    capi::raise(PyExc_ValueError, capi::Where{},
                "Distribution() takes pairs of doubles, 16 bytes each, not %zd bytes", view.len);
  }
  std::vector<FinalBalance> pairs(static_cast<std::size_t>(view.len) / sizeof(FinalBalance));
  // The data pointers of an empty buffer or vector may be null, which memcpy does not accept even
  // for a length of 0.
  if (!pairs.empty()) {
    std::memcpy(pairs.data(), view.buf, static_cast<std::size_t>(view.len));
  }
  return pairs;
}

// The pairs of an iterable of (amount, probability) pairs of real numbers.
std::vector<FinalBalance> pairs_of_iterable(PyObject* iterable) {
  const capi::Ref iterator = capi::iterate(iterable);
  std::vector<FinalBalance> pairs;
  capi::ItemCheckpoints checkpoints;
  while (const std::optional<capi::Ref> item = capi::next_item(iterator.get())) {
    // A list or tuple is used as it is and another iterable is copied into a list; anything else
    // is a TypeError with this message.
    const capi::Ref pair = capi::check(
        PySequence_Fast(item->get(), "Distribution() takes (amount, probability) pairs"));
    if (PySequence_Fast_GET_SIZE(pair.get()) != 2) {
      capi::raise(PyExc_ValueError, capi::Where{},
                  "Distribution() takes (amount, probability) pairs, got a sequence of length %zd",
                  PySequence_Fast_GET_SIZE(pair.get()));
    }
    double values[2];
    for (Py_ssize_t index = 0; index < 2; ++index) {
      // Held: the __float__ of one number may run code that changes the pair.
      const capi::Ref value = capi::Ref::borrow(PySequence_Fast_GET_ITEM(pair.get(), index));
      values[index] = PyFloat_AsDouble(value.get());
      // -1.0 is an ordinary value as well as the error mark, so the pending error decides.
      if (values[index] == -1.0 && PyErr_Occurred()) {
        capi::throw_error();
      }
    }
    pairs.push_back({values[0], values[1]});
    checkpoints.pass();
  }
  return pairs;
}

// Distribution(pairs): from an iterable of (amount, probability) pairs, or from a buffer
// laid out as a Distribution exports its own.
PyObject* distribution_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return capi::run_callable("Distribution", capi::Where{}, [&] {
    if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
      capi::raise(PyExc_TypeError, capi::Where{}, "Distribution() takes no keyword arguments");
    }
    PyObject* source = nullptr;
    if (!PyArg_ParseTuple(args, "O:Distribution", &source)) {
      capi::throw_error();
    }
    const capi::Ref held = capi::Ref::borrow(source);
    // The buffer test comes first because bytes can be iterated too, but as single ints. An
    // exporter is therefore never iterated: an array of C ints is refused for its format although
    // its items are numbers.
    std::vector<FinalBalance> pairs = PyObject_CheckBuffer(source) ? pairs_of_buffer(source)
                                                                   : pairs_of_iterable(source);
    return distribution(reinterpret_cast<PyObject*>(type), std::move(pairs));
  });
}

// Pickled as its bytes, which Distribution() takes back.
PyObject* distribution_reduce(PyObject* object, PyObject*) {
  return capi::run_callable("Distribution.__reduce__", capi::Where{}, [&] {
    const std::vector<FinalBalance>& pairs = as_distribution(object).pairs;
    const capi::Ref bytes = capi::check(PyBytes_FromStringAndSize(
        reinterpret_cast<const char*>(pairs.data()),
        static_cast<Py_ssize_t>(pairs.size() * sizeof(FinalBalance))));
    // Builds (type, (bytes,)), so unpickling calls the type with the bytes as its one argument.
    return capi::check(Py_BuildValue("O(O)", Py_TYPE(object), bytes.get()));
  });
}

PyMethodDef methods[] = {
    {"__reduce__", distribution_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Item access fills two protocols: d[key] goes to the mapping slot, which knows slices, and
// iteration to the sequence slot. Instances cannot be hashed, so they cannot be dict keys.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Distribution(pairs, /)\n--\n\n"
                    "(amount, probability) pairs, ascending amount, each amount once: an\n"
                    "immutable sequence of tuples, made as they are read. It exports its array\n"
                    "as a read-only buffer of doubles shaped (pairs, 2), so\n"
                    "memoryview(pairs).tolist() or numpy.asarray(pairs) reads it whole.\n\n"
                    "Made from an iterable of pairs of real numbers, or from a buffer of\n"
                    "doubles (or its bytes) laid out as that one, taken as they are.")},
    {Py_tp_new, reinterpret_cast<void*>(distribution_new)},
    {Py_tp_methods, methods},
    {Py_tp_dealloc, reinterpret_cast<void*>(distribution_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(distribution_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(distribution_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_sq_length, reinterpret_cast<void*>(distribution_length)},
    {Py_sq_item, reinterpret_cast<void*>(distribution_item)},
    {Py_mp_length, reinterpret_cast<void*>(distribution_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(distribution_subscript)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(distribution_get_buffer)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE there are no subclasses, so the exact type test in
// distribution_compare() misses no instance. Instances refer to no Python object but their type
// and stay out of the garbage collector. The sequence flag lets them match patterns such as
// [first, *rest].
PyType_Spec type_description = {
    type_name,
    sizeof(DistributionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_SEQUENCE,
    slots,
};

}  // namespace

capi::Ref make_distribution_type(PyObject* module) {
  // Each call makes a separate type, so Distributions from two module objects never compare equal.
  capi::Ref type = capi::check(PyType_FromModuleAndSpec(module, &type_description, nullptr));
  // isinstance(pairs, collections.abc.Sequence), as for the tuple it stands for.
  const capi::Ref abc = capi::loaded_or_imported_module(capi::text("collections.abc").get());
  const capi::Ref sequence = capi::attribute(abc.get(), capi::text("Sequence").get());
  capi::call(capi::attribute(sequence.get(), capi::text("register").get()), type);
  return type;
}

capi::Ref distribution(PyObject* distribution_type, std::vector<FinalBalance>&& pairs) {
  auto* type = reinterpret_cast<PyTypeObject*>(distribution_type);
  // tp_alloc also takes a reference to the type, which distribution_dealloc() gives back. Nothing
  // between here and the placement new may throw: releasing `object` would destroy a vector that
  // was never constructed.
  capi::Ref object = capi::check(type->tp_alloc(type, 0));
  DistributionObject& self = as_distribution(object.get());
  new (&self.pairs) std::vector<FinalBalance>(std::move(pairs));
  // Read from self.pairs, since `pairs` has just been moved from.
  self.shape[0] = static_cast<Py_ssize_t>(self.pairs.size());
  self.shape[1] = 2;
  self.strides[0] = sizeof(FinalBalance);
  self.strides[1] = sizeof(double);
  return object;
}

}  // namespace varnel::odds::module
