// A call with positional arguments and one keyword argument, such as
// os.makedirs(path, exist_ok=True).
#pragma once

#include "capi/calls.hpp"

namespace varnel::live {

template <class... Arguments>
capi::Ref call_with_keyword(capi::Callee callee, PyObject* keyword, PyObject* value,
                            const Arguments&... arguments) {
  capi::Ref keyword_names = capi::check(PyTuple_Pack(1, keyword), callee.where);
  PyObject* vector[] = {nullptr, capi::pointer_of(arguments)..., value};
  return capi::check(
      PyObject_Vectorcall(callee.object, vector + 1,
                          sizeof...(Arguments) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                          keyword_names.get()),
      callee.where);
}

}  // namespace varnel::live
