// The two load guards of a module that may be loaded into one interpreter per process and
// initialised once: the create step refuses a second interpreter and, where the module asks
// for it, hands back the module already loaded; the exec step refuses to fill a second object.
#pragma once

#include "capi/entry.hpp"

#include <cstdint>

namespace capi {

class SingleLoad {
 public:
  enum class Reload { hand_back_loaded, make_new_object };

  constexpr SingleLoad(const char* module_name, Reload reload) noexcept
      : module_name_(module_name), reload_(reload) {}

  // Body of the Py_mod_create slot.
  PyObject* create(PyObject* module_spec) noexcept;

  // Body of the Py_mod_exec slot: the guard, then `fill`, which throws PythonError when it
  // fails. A failure gets the traceback entry `init_entry` ("init <module>"); a failed fill
  // also forgets the module, so that a later import starts again from the create step.
  template <class Fill>
  int exec(PyObject* module, const char* init_entry, Fill&& fill, Where guard = {}) {
    switch (begin_exec(module)) {
      case Exec::done:
        return 0;
      case Exec::failed:
        add_traceback_entry(init_entry, guard.file, guard.line);
        return -1;
      case Exec::fill:
        break;
    }
    Ref filled = Ref::steal(run_callable(init_entry, guard, [&] {
      fill();
      return Ref::borrow(Py_None);
    }));
    if (!filled) {
      Py_CLEAR(module_);
      return -1;
    }
    return 0;
  }

 private:
  enum class Exec { fill, done, failed };
  // Whether `module` still has to be filled.
  Exec begin_exec(PyObject* module) noexcept;

  const char* module_name_;
  Reload reload_;
  int64_t interpreter_ = -1;
  PyObject* module_ = nullptr;  // strong reference to the module of this process
};

}  // namespace capi
