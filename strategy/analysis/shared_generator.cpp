#include "strategy/analysis/shared_generator.hpp"

#include <cstring>

namespace varnel {

namespace {

// A dictionary's item, borrowed, or null.
PyObject* item(PyObject* dictionary, PyObject* key) {
  PyObject* found = PyDict_GetItemWithError(dictionary, key);
  if (found == nullptr && PyErr_Occurred()) {
    capi::throw_error({});
  }
  return found;
}

// sys.modules[name], without importing anything, or an empty Ref.
capi::Ref loaded_module(PyObject* name) {
  capi::Ref found = capi::Ref::steal(PyImport_GetModule(name));
  if (!found && PyErr_Occurred()) {
    capi::throw_error({});
  }
  return found;
}

bool is_named(PyObject* text, const char* name) {
  return PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, name) == 0;
}

// A function of the random module's source: defined with its globals, under this name.
bool is_random_function(PyObject* function, PyObject* random_globals, const char* code_name) {
  return function != nullptr && PyFunction_Check(function) &&
         PyFunction_GET_GLOBALS(function) == random_globals &&
         is_named(reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function))->co_name,
                  code_name);
}

// `instance.name` is `function` bound to the instance (no instance attribute shadows it).
bool binds(PyObject* instance, PyObject* name, PyObject* function) {
  capi::Ref bound = capi::attribute(instance, name);
  return PyMethod_Check(bound.get()) && PyMethod_GET_SELF(bound.get()) == instance &&
         PyMethod_GET_FUNCTION(bound.get()) == function;
}

// The C method `name` of _random.Random, as its own type defines it.
PyObject* c_method(PyTypeObject* c_type, PyObject* name, const char* text) {
  PyObject* method = item(c_type->tp_dict, name);
  if (method == nullptr || !Py_IS_TYPE(method, &PyMethodDescr_Type)) {
    return nullptr;
  }
  const auto* descriptor = reinterpret_cast<PyMethodDescrObject*>(method);
  if (PyDescr_TYPE(method) != c_type || std::strcmp(descriptor->d_method->ml_name, text) != 0) {
    return nullptr;
  }
  return method;
}

}  // namespace

std::optional<SharedGenerator> SharedGenerator::find(PyObject* module) {
  PyObject* random = item(PyModule_GetDict(module), capi::name<"random">());
  if (random == nullptr || !PyModule_CheckExact(random) ||
      loaded_module(capi::name<"random">()).get() != random) {
    return std::nullopt;
  }
  PyObject* random_globals = PyModule_GetDict(random);
  PyObject* randint = item(random_globals, capi::name<"randint">());
  PyObject* random_class = item(random_globals, capi::name<"Random">());
  if (randint == nullptr || !PyMethod_Check(randint) || random_class == nullptr ||
      !Py_IS_TYPE(random_class, &PyType_Type)) {
    return std::nullopt;
  }
  PyObject* instance = PyMethod_GET_SELF(randint);
  auto* generator_type = reinterpret_cast<PyTypeObject*>(random_class);
  if (Py_TYPE(instance) != generator_type ||
      generator_type->tp_getattro != PyObject_GenericGetAttr) {
    return std::nullopt;
  }

  // The class: random.Random directly on _random.Random, nothing between them.
  capi::Ref c_module = loaded_module(capi::name<"_random">());
  if (!c_module || !PyModule_CheckExact(c_module.get())) {
    return std::nullopt;
  }
  PyObject* c_class = item(PyModule_GetDict(c_module.get()), capi::name<"Random">());
  if (c_class == nullptr || !PyType_Check(c_class)) {
    return std::nullopt;
  }
  auto* c_type = reinterpret_cast<PyTypeObject*>(c_class);
  PyObject* mro = generator_type->tp_mro;
  if (generator_type->tp_base != c_type || mro == nullptr || PyTuple_GET_SIZE(mro) != 3 ||
      PyTuple_GET_ITEM(mro, 1) != c_class ||
      PyTuple_GET_ITEM(mro, 2) != reinterpret_cast<PyObject*>(&PyBaseObject_Type)) {
    return std::nullopt;
  }

  // randint -> randrange -> _randbelow, each the random module's own and not shadowed.
  PyObject* class_names = generator_type->tp_dict;
  PyObject* randint_function = item(class_names, capi::name<"randint">());
  PyObject* randrange = item(class_names, capi::name<"randrange">());
  PyObject* randbelow = item(class_names, capi::name<"_randbelow">());
  if (PyMethod_GET_FUNCTION(randint) != randint_function ||
      !is_random_function(randint_function, random_globals, "randint") ||
      !is_random_function(randrange, random_globals, "randrange") ||
      !is_random_function(randbelow, random_globals, "_randbelow_with_getrandbits") ||
      !binds(instance, capi::name<"randrange">(), randrange) ||
      !binds(instance, capi::name<"_randbelow">(), randbelow)) {
    return std::nullopt;
  }

  // -> getrandbits, the C method, found on the instance as _random.Random defines it.
  PyObject* getrandbits = c_method(c_type, capi::name<"getrandbits">(), "getrandbits");
  PyObject* getstate = c_method(c_type, capi::name<"getstate">(), "getstate");
  PyObject* setstate = c_method(c_type, capi::name<"setstate">(), "setstate");
  if (getrandbits == nullptr || getstate == nullptr || setstate == nullptr ||
      item(class_names, capi::name<"getrandbits">()) != nullptr) {
    return std::nullopt;
  }
  capi::Ref bound = capi::attribute(instance, capi::name<"getrandbits">());
  if (!PyCFunction_Check(bound.get()) || PyCFunction_GET_SELF(bound.get()) != instance ||
      reinterpret_cast<PyCFunctionObject*>(bound.get())->m_ml !=
          reinterpret_cast<PyMethodDescrObject*>(getrandbits)->d_method) {
    return std::nullopt;
  }
  return SharedGenerator(capi::Ref::borrow(instance), capi::Ref::borrow(getstate),
                         capi::Ref::borrow(setstate));
}

engine::TwisterState SharedGenerator::read() const {
  capi::Ref internal = capi::call(getstate_, instance_);
  constexpr auto words = static_cast<Py_ssize_t>(engine::TwisterState::word_count);
  if (!PyTuple_CheckExact(internal.get()) || PyTuple_GET_SIZE(internal.get()) != words + 1) {
    capi::raise(PyExc_SystemError, {}, "unexpected state from _random.Random.getstate");
  }
  engine::TwisterState state{};
  for (Py_ssize_t i = 0; i <= words; ++i) {
    const unsigned long value = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(internal.get(), i));
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
      capi::throw_error({});
    }
    if (i < words) {
      state.words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(value);
    } else if (value > engine::TwisterState::word_count) {
      capi::raise(PyExc_SystemError, {}, "unexpected state from _random.Random.getstate");
    } else {
      state.index = value;
    }
  }
  return state;
}

void SharedGenerator::write(const engine::TwisterState& state) const {
  constexpr auto words = static_cast<Py_ssize_t>(engine::TwisterState::word_count);
  capi::Ref internal = capi::check(PyTuple_New(words + 1));
  for (Py_ssize_t i = 0; i <= words; ++i) {
    const unsigned long value =
        i < words ? state.words[static_cast<std::size_t>(i)] : state.index;
    PyTuple_SET_ITEM(internal.get(), i, capi::check(PyLong_FromUnsignedLong(value)).release());
  }
  capi::call(setstate_, instance_, internal);
}

}  // namespace varnel
