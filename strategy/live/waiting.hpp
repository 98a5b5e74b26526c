// How a live run waits: time.sleep through the module's current `time` binding, so a host
// can run the run on its own clock.
#pragma once

#include "capi/calls.hpp"
#include "capi/globals.hpp"

namespace varnel::live {

inline void sleep_for(PyObject* module, const capi::Ref& seconds, capi::Where where = {}) {
  capi::Ref time = capi::global(module, capi::name<"time">(where), where);
  capi::call({capi::attribute(time.get(), capi::name<"sleep">(where), where), where}, seconds);
}

// Whole seconds are passed as an int, fractions as a float, as the run's literals are.
inline void sleep_for(PyObject* module, int seconds, capi::Where where = {}) {
  sleep_for(module, capi::integer(seconds, where), where);
}
inline void sleep_for(PyObject* module, double seconds, capi::Where where = {}) {
  sleep_for(module, capi::check(PyFloat_FromDouble(seconds), where), where);
}

}  // namespace varnel::live
