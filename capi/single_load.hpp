// The two load guards of a module that may be loaded into one interpreter per process and
// initialised once: the create step refuses a second interpreter and, where the module asks
// for it, hands back the module already loaded; the exec step refuses to fill a second object.
#pragma once

#include "capi/ref.hpp"

#include <cstdint>

namespace capi {

class SingleLoad {
 public:
  enum class Reload { hand_back_loaded, make_new_object };

  constexpr SingleLoad(const char* module_name, Reload reload) noexcept
      : module_name_(module_name), reload_(reload) {}

  // Body of the Py_mod_create slot.
  PyObject* create(PyObject* spec) noexcept;

  enum class Exec { fill, done, failed };
  // First part of the Py_mod_exec slot: whether `module` still has to be filled.
  Exec begin_exec(PyObject* module) noexcept;
  // After a failed exec step: a later import starts again from the create step.
  void forget() noexcept;

 private:
  const char* module_name_;
  Reload reload_;
  int64_t interpreter_ = -1;
  PyObject* module_ = nullptr;  // strong reference to the module of this process
};

}  // namespace capi
