#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/entry.hpp"

namespace varnel {

namespace {

const capi::Signature<6> signature{
    "Varnel_Optimal_Base_Unit",
    "Varnel.Varnel_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss"},
    capi::Where{},
};

}  // namespace

PyObject* Varnel_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    capi::take_arguments(signature, args, kwargs);
    capi::raise(PyExc_NotImplementedError, signature.defined, "Varnel_Optimal_Base_Unit");
    return capi::Ref{};
  });
}

}  // namespace varnel
