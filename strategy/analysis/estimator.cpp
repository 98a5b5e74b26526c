#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/entry.hpp"

namespace varnel {

namespace {

const capi::Signature<5> signature{
    "Varnel_Percentage",
    "Varnel.Varnel_Percentage",
    {"base_unit", "initial_balance", "goal", "max_loss", "quiet"},
    capi::Where{},
};

}  // namespace

PyObject* Varnel_Percentage(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    capi::take_arguments(signature, args, kwargs);
    capi::raise(PyExc_NotImplementedError, signature.defined, "Varnel_Percentage");
    return capi::Ref{};
  });
}

}  // namespace varnel
