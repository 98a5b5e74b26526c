#include "strategy/base_unit.hpp"

#include <cstring>

namespace varnel {

namespace {

// type.__module__ == module_name and type.__qualname__ == qualified_name, read as the
// interpreter reads them (the heap type's own __module__, or the static type's tp_name).
bool type_is_named(PyTypeObject* type, const char* module_name, const char* qualified_name,
                   capi::Where where) {
  capi::Ref qualname = capi::check(PyType_GetQualName(type), where);
  if (PyUnicode_CompareWithASCIIString(qualname.get(), qualified_name) != 0) {
    return false;
  }
  if ((type->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0) {
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot != nullptr &&
           static_cast<std::size_t>(dot - type->tp_name) == std::strlen(module_name) &&
           std::strncmp(type->tp_name, module_name, std::strlen(module_name)) == 0;
  }
  PyObject* found = PyDict_GetItemWithError(type->tp_dict, capi::name<"__module__">(where));
  if (found == nullptr && PyErr_Occurred()) {
    capi::throw_error(where);
  }
  return found != nullptr && PyUnicode_Check(found) &&
         PyUnicode_CompareWithASCIIString(found, module_name) == 0;
}

// An instance of decimal.Decimal, recognised by its class (the C one or the pure Python one,
// both named decimal.Decimal) and not through sys.modules, which may lack "decimal".
bool is_decimal(PyObject* value, capi::Where where) {
  const capi::Ref mro = capi::Ref::borrow(Py_TYPE(value)->tp_mro);
  for (Py_ssize_t i = 0; mro && i < PyTuple_GET_SIZE(mro.get()); ++i) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.get(), i));
    if (type_is_named(base, "decimal", "Decimal", where)) {
      return true;
    }
  }
  return false;
}

// An instance of numbers.Real. Only a class that the numbers module knows can be one, so
// nothing is imported when the module is not loaded.
bool is_numbers_real(PyObject* value, capi::Where where) {
  PyObject* loaded = PyDict_GetItemWithError(PyImport_GetModuleDict(),
                                             capi::name<"numbers">(where));
  if (loaded == nullptr && PyErr_Occurred()) {
    capi::throw_error(where);
  }
  if (loaded == nullptr || loaded == Py_None) {  // not imported, or import blocked
    return false;
  }
  const capi::Ref numbers = capi::Ref::borrow(loaded);
  capi::Ref real = capi::attribute(numbers.get(), capi::name<"Real">(where), where);
  return capi::check_status(PyObject_IsInstance(value, real.get()), where) == 1;
}

}  // namespace

void refuse_non_positive_base_unit(PyObject* base_unit, capi::Where where) {
  if (!PyLong_Check(base_unit) && !PyFloat_Check(base_unit) &&
      !is_numbers_real(base_unit, where) && !is_decimal(base_unit, where)) {
    return;
  }
  capi::Ref zero = capi::integer(0, where);
  if (capi::compare(base_unit, zero.get(), Py_LE, where)) {
    capi::raise(PyExc_ValueError, where, "base_unit must be a positive amount, got %R",
                base_unit);
  }
}

}  // namespace varnel
