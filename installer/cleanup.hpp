// Clean-up while an error is on its way out: the first error stays the one the caller sees,
// so a clean-up step that fails as well (closing a broken file, removing a temporary file
// that is gone) is passed over.
#pragma once

#include "capi/errors.hpp"

namespace installer {

template <class Steps>
void clean_up_keeping_error(Steps&& steps) noexcept {
  capi::Ref pending = capi::Ref::steal(PyErr_GetRaisedException());
  try {
    steps();
  } catch (...) {
    PyErr_Clear();
  }
  PyErr_SetRaisedException(pending.release());
}

}  // namespace installer
