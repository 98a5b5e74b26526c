/*
 * Records the id of the first interpreter that asks in one atomic and turns away callers from any
 * other.
 */
#include "capi/interpreter_statics.hpp"

#include <atomic>
#include <cstdint>

namespace capi {

namespace {

// An interpreter's id, never reused within the process, unlike its address.
constexpr std::int64_t unclaimed = -1;
std::atomic<std::int64_t> statics_interpreter{unclaimed};

}  // namespace

void require_statics_interpreter(Where where) {
  const std::int64_t caller = PyInterpreterState_GetID(PyInterpreterState_Get());
  std::int64_t owner = unclaimed;
  // A failed exchange loads the stored id into owner: interpreter 0 claims first, its next call
  // reads 0 back and passes, and interpreter 1 raises.
  if (statics_interpreter.compare_exchange_strong(owner, caller) || owner == caller) {
    return;
  }
  raise(PyExc_RuntimeError, where,
        "this module keeps objects of interpreter %lld and cannot use them in interpreter "
        "%lld; load it into that one interpreter only",
        static_cast<long long>(owner), static_cast<long long>(caller));
}

}  // namespace capi
