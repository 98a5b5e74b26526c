// The estimated percentage of runs that reach the goal (Varnel_Percentage), from 10000 runs
// of the bound Varnel_Simulator. Tested against percentage() of
// tests/shared/oracles/analysis.py.
#include "strategy/callables.hpp"

#include "capi/arguments.hpp"
#include "capi/entry.hpp"
#include "capi/globals.hpp"
#include "strategy/analysis/fast_path.hpp"
#include "strategy/arithmetic.hpp"

namespace varnel {

namespace {

const capi::Signature<5> signature{
    "Varnel_Percentage",
    "Varnel.Varnel_Percentage",
    {"base_unit", "initial_balance", "goal", "max_loss", "quiet"},
    capi::Where{},
};

constexpr int repetition = 10000;

}  // namespace

PyObject* Varnel_Percentage(PyObject* module, PyObject* args, PyObject* kwargs) {
  return capi::run_callable(signature.qualified_name, signature.defined, [&] {
    const auto [base_unit, initial_balance, goal, max_loss, quiet] =
        capi::take_arguments(signature, args, kwargs);
    if (!capi::is_true(quiet.get())) {
      capi::call(capi::global(module, capi::name<"print">()),
                 capi::text("Please wait while calculating the probability ..."));
    }
    const capi::Ref result =
        count_successes(module,
                        {base_unit.get(), initial_balance.get(), goal.get(), max_loss.get()},
                        repetition);
    // result * 100 / repetition: an int product, then a float quotient, then the rounding.
    capi::Ref product = multiply(result.get(), capi::integer(100).get());
    capi::Ref share = divide(product.get(), capi::integer(repetition).get());
    return round2(module, share.get());
  });
}

}  // namespace varnel
