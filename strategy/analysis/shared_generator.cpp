#include "strategy/analysis/shared_generator.hpp"

#include "capi/modules.hpp"

#include <cstring>
#include <optional>

// The probes read CPython 3.12's object layouts: a type's tp_mro and tp_dict, a method
// descriptor's d_method, a built-in method's m_ml and a code object's co_name.
#if PY_VERSION_HEX < 0x030C0000 || PY_VERSION_HEX >= 0x030D0000
#error "strategy/analysis/shared_generator.cpp probes random.Random through CPython 3.12's \
object layouts; check each probe before building for another version"
#endif

namespace varnel {

namespace {

bool is_named(PyObject* text, const char* name) {
  return PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, name) == 0;
}

// The functions on the way from randint to getrandbits, in the order of RandomCode::code:
// the name random.Random binds each under, and the name its code was defined with.
enum class RandomFunction { randint, randrange, randbelow };
struct RandomFunctionNames {
  const char* in_class;
  const char* in_code;
};
constexpr RandomFunctionNames random_function_names[] = {
    {"randint", "randint"},
    {"randrange", "randrange"},
    {"_randbelow", "_randbelow_with_getrandbits"},
};

// The code objects of those functions as the random module defined them, taken when Varnel
// is loaded and held for the process's life (the module loads once a process). A function
// whose __code__ was replaced since then, or before with code from another file, is not the
// one the engine reproduces.
struct RandomCode {
  PyObject* code[3] = {};
};
RandomCode remembered;

// The code of random.Random.<name> when it is the random module's own: defined in its file
// under the class's name for it.
PyObject* own_code(PyObject* class_names, PyObject* random_file, RandomFunction which,
                   capi::Where where = {}) {
  const RandomFunctionNames& names = random_function_names[static_cast<int>(which)];
  capi::Ref key = capi::text(names.in_class, where);
  const std::optional<capi::Ref> function = capi::dict_item(class_names, key.get(), where);
  if (!function || !PyFunction_Check(function->get())) {
    return nullptr;
  }
  auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(function->get()));
  if (!is_named(code->co_name, names.in_code) || !PyUnicode_Check(random_file) ||
      PyUnicode_Compare(code->co_filename, random_file) != 0) {
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(code);
}

// randrange's defaults as the random module gives them: (stop=None, step=1).
bool is_step_of_one(PyObject* defaults) {
  if (defaults == nullptr || !PyTuple_CheckExact(defaults) || PyTuple_GET_SIZE(defaults) != 2 ||
      PyTuple_GET_ITEM(defaults, 0) != Py_None) {
    return false;
  }
  PyObject* step = PyTuple_GET_ITEM(defaults, 1);
  int overflow = 0;
  return PyLong_CheckExact(step) && PyLong_AsLongAndOverflow(step, &overflow) == 1;
}

// A function of the random module's source: defined with its globals, under this name,
// with the code it was defined with and no defaults beyond randrange's own (step=1).
bool is_random_function(const std::optional<capi::Ref>& found, PyObject* random_globals,
                        RandomFunction which) {
  if (!found || !PyFunction_Check(found->get())) {
    return false;
  }
  PyObject* function = found->get();
  PyObject* defaults = PyFunction_GET_DEFAULTS(function);
  const bool own_defaults =
      which == RandomFunction::randrange ? is_step_of_one(defaults) : defaults == nullptr;
  return PyFunction_GET_GLOBALS(function) == random_globals && own_defaults &&
         PyFunction_GET_KW_DEFAULTS(function) == nullptr &&
         PyFunction_GET_CODE(function) == remembered.code[static_cast<int>(which)];
}

// randrange's `_index` is operator.index, the C function of _operator.
bool is_operator_index(const std::optional<capi::Ref>& found, capi::Where where = {}) {
  if (!found || !PyCFunction_Check(found->get())) {
    return false;
  }
  const std::optional<capi::Ref> c_module = capi::loaded_module(capi::name<"_operator">(), where);
  return c_module && PyCFunction_GET_SELF(found->get()) == c_module->get() &&
         std::strcmp(reinterpret_cast<PyCFunctionObject*>(found->get())->m_ml->ml_name,
                     "index") == 0;
}

// `instance.name` is `function` bound to the instance (no instance attribute shadows it).
bool binds(PyObject* instance, PyObject* name, PyObject* function, capi::Where where = {}) {
  capi::Ref bound = capi::attribute(instance, name, where);
  return PyMethod_Check(bound.get()) && PyMethod_GET_SELF(bound.get()) == instance &&
         PyMethod_GET_FUNCTION(bound.get()) == function;
}

// The C method `name` of _random.Random, as its own type defines it, or nothing.
std::optional<capi::Ref> c_method(PyTypeObject* c_type, PyObject* name, const char* text,
                                  capi::Where where = {}) {
  std::optional<capi::Ref> method = capi::dict_item(c_type->tp_dict, name, where);
  if (!method || !Py_IS_TYPE(method->get(), &PyMethodDescr_Type)) {
    return std::nullopt;
  }
  const auto* descriptor = reinterpret_cast<PyMethodDescrObject*>(method->get());
  if (PyDescr_TYPE(method->get()) != c_type ||
      std::strcmp(descriptor->d_method->ml_name, text) != 0) {
    return std::nullopt;
  }
  return method;
}

}  // namespace

void SharedGenerator::remember_random_code(PyObject* random_module) {
  if (remembered.code[0] != nullptr || !PyModule_CheckExact(random_module)) {
    return;
  }
  PyObject* random_globals = PyModule_GetDict(random_module);
  const std::optional<capi::Ref> random_class =
      capi::dict_item(random_globals, capi::name<"Random">());
  const std::optional<capi::Ref> random_file =
      capi::dict_item(random_globals, capi::name<"__file__">());
  if (!random_class || !PyType_Check(random_class->get()) || !random_file) {
    return;
  }
  PyObject* class_names = reinterpret_cast<PyTypeObject*>(random_class->get())->tp_dict;
  RandomCode found;
  for (const RandomFunction which :
       {RandomFunction::randint, RandomFunction::randrange, RandomFunction::randbelow}) {
    PyObject* code = own_code(class_names, random_file->get(), which);
    if (code == nullptr) {
      return;  // the engine stays off: nothing found matches what it reproduces
    }
    found.code[static_cast<int>(which)] = Py_NewRef(code);
  }
  remembered = found;
}

std::optional<SharedGenerator> SharedGenerator::find(PyObject* module) {
  const std::optional<capi::Ref> random =
      capi::dict_item(PyModule_GetDict(module), capi::name<"random">());
  if (!random || !PyModule_CheckExact(random->get())) {
    return std::nullopt;
  }
  const std::optional<capi::Ref> loaded_random = capi::loaded_module(capi::name<"random">());
  if (!loaded_random || loaded_random->get() != random->get()) {
    return std::nullopt;
  }
  PyObject* random_globals = PyModule_GetDict(random->get());
  const std::optional<capi::Ref> randint = capi::dict_item(random_globals, capi::name<"randint">());
  const std::optional<capi::Ref> random_class =
      capi::dict_item(random_globals, capi::name<"Random">());
  if (!randint || !PyMethod_Check(randint->get()) || !random_class ||
      !Py_IS_TYPE(random_class->get(), &PyType_Type)) {
    return std::nullopt;
  }
  PyObject* instance = PyMethod_GET_SELF(randint->get());  // held by the bound method
  auto* generator_type = reinterpret_cast<PyTypeObject*>(random_class->get());
  if (Py_TYPE(instance) != generator_type ||
      generator_type->tp_getattro != PyObject_GenericGetAttr) {
    return std::nullopt;
  }

  // The class: random.Random directly on _random.Random, nothing between them.
  const std::optional<capi::Ref> c_module = capi::loaded_module(capi::name<"_random">());
  if (!c_module || !PyModule_CheckExact(c_module->get())) {
    return std::nullopt;
  }
  const std::optional<capi::Ref> c_class =
      capi::dict_item(PyModule_GetDict(c_module->get()), capi::name<"Random">());
  if (!c_class || !PyType_Check(c_class->get())) {
    return std::nullopt;
  }
  auto* c_type = reinterpret_cast<PyTypeObject*>(c_class->get());
  PyObject* mro = generator_type->tp_mro;
  if (generator_type->tp_base != c_type || mro == nullptr || PyTuple_GET_SIZE(mro) != 3 ||
      PyTuple_GET_ITEM(mro, 1) != c_class->get() ||
      PyTuple_GET_ITEM(mro, 2) != reinterpret_cast<PyObject*>(&PyBaseObject_Type)) {
    return std::nullopt;
  }

  // randint -> randrange -> _randbelow, each the random module's own and not shadowed.
  PyObject* class_names = generator_type->tp_dict;
  const std::optional<capi::Ref> randint_function =
      capi::dict_item(class_names, capi::name<"randint">());
  const std::optional<capi::Ref> randrange =
      capi::dict_item(class_names, capi::name<"randrange">());
  const std::optional<capi::Ref> randbelow =
      capi::dict_item(class_names, capi::name<"_randbelow">());
  if (!randint_function || PyMethod_GET_FUNCTION(randint->get()) != randint_function->get() ||
      !is_random_function(randint_function, random_globals, RandomFunction::randint) ||
      !is_random_function(randrange, random_globals, RandomFunction::randrange) ||
      !is_random_function(randbelow, random_globals, RandomFunction::randbelow) ||
      !is_operator_index(capi::dict_item(random_globals, capi::name<"_index">())) ||
      !binds(instance, capi::name<"randrange">(), randrange->get()) ||
      !binds(instance, capi::name<"_randbelow">(), randbelow->get())) {
    return std::nullopt;
  }

  // -> getrandbits, the C method, found on the instance as _random.Random defines it.
  std::optional<capi::Ref> getrandbits =
      c_method(c_type, capi::name<"getrandbits">(), "getrandbits");
  std::optional<capi::Ref> getstate = c_method(c_type, capi::name<"getstate">(), "getstate");
  std::optional<capi::Ref> setstate = c_method(c_type, capi::name<"setstate">(), "setstate");
  if (!getrandbits || !getstate || !setstate ||
      capi::dict_item(class_names, capi::name<"getrandbits">())) {
    return std::nullopt;
  }
  capi::Ref bound = capi::attribute(instance, capi::name<"getrandbits">());
  if (!PyCFunction_Check(bound.get()) || PyCFunction_GET_SELF(bound.get()) != instance ||
      reinterpret_cast<PyCFunctionObject*>(bound.get())->m_ml !=
          reinterpret_cast<PyMethodDescrObject*>(getrandbits->get())->d_method) {
    return std::nullopt;
  }
  return SharedGenerator(capi::Ref::borrow(instance), *std::move(getstate),
                         *std::move(setstate));
}

core::TwisterState SharedGenerator::read() const {
  capi::Ref internal = capi::call(getstate_, instance_);
  constexpr auto words = static_cast<Py_ssize_t>(core::TwisterState::word_count);
  if (!PyTuple_CheckExact(internal.get()) || PyTuple_GET_SIZE(internal.get()) != words + 1) {
    capi::raise(PyExc_SystemError, {}, "unexpected state from _random.Random.getstate");
  }
  core::TwisterState state{};
  for (Py_ssize_t i = 0; i <= words; ++i) {
    const unsigned long value = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(internal.get(), i));
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
      capi::throw_error();
    }
    if (i < words) {
      state.words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(value);
    } else if (value > core::TwisterState::word_count) {
      capi::raise(PyExc_SystemError, {}, "unexpected state from _random.Random.getstate");
    } else {
      state.index = value;
    }
  }
  return state;
}

void SharedGenerator::write(const core::TwisterState& state) const {
  constexpr auto words = static_cast<Py_ssize_t>(core::TwisterState::word_count);
  capi::Ref internal = capi::check(PyTuple_New(words + 1));
  for (Py_ssize_t i = 0; i <= words; ++i) {
    const unsigned long value =
        i < words ? state.words[static_cast<std::size_t>(i)] : state.index;
    PyTuple_SET_ITEM(internal.get(), i, capi::check(PyLong_FromUnsignedLong(value)).release());
  }
  capi::call(setstate_, instance_, internal);
}

}  // namespace varnel
