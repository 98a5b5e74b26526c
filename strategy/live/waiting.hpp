// How a live run waits: time.sleep through the module's current `time` binding (so a host
// can run the run on its own clock), and the signal check of the waits that poll.
#pragma once

#include "capi/calls.hpp"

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

// A poll that runs no Python code of its own still answers Ctrl-C (and the host's signals).
inline void check_signals(capi::Where where = {}) {
  capi::check_status(PyErr_CheckSignals(), where);
}

}  // namespace varnel::live
