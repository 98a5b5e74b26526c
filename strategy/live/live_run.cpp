#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/entry.hpp"

namespace varnel {

namespace {

const capi::Signature<11> signature{
    "Varnel_Strategy",
    "Varnel.Varnel_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number",
     "to_addr", "version", "liveStats"},
    capi::Where{},
};

}  // namespace

PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    capi::take_arguments(signature, args, kwargs);
    capi::raise(PyExc_NotImplementedError, signature.defined, "Varnel_Strategy");
    return capi::Ref{};
  });
}

}  // namespace varnel
