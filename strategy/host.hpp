// Calls of the host's automation module, always through the module's current `Dravik`
// binding, so a host (or a test) can rebind it between and during calls.
#pragma once

#include "capi/calls.hpp"
#include "capi/globals.hpp"

namespace varnel {

// The strategy module, remembered with the line of the statement that calls the host.
struct HostCall {
  PyObject* module;
  capi::Where where;
  HostCall(PyObject* strategy_module, capi::Where at = {}) noexcept
      : module(strategy_module), where(at) {}
};

template <capi::Literal operation, class... Arguments>
capi::Ref call_host(HostCall site, const Arguments&... arguments) {
  capi::Ref host = capi::global(site.module, capi::name<"Dravik">(site.where), site.where);
  capi::Ref callee = capi::attribute(host.get(), capi::name<operation>(site.where), site.where);
  return capi::call({callee, site.where}, arguments...);
}

// Dravik.max_bets(casino, table)[2]: the table's largest stake per street, asked afresh.
inline capi::Ref table_maximum(PyObject* module, PyObject* casino, PyObject* table,
                               capi::Where where = {}) {
  capi::Ref limits = call_host<"max_bets">({module, where}, casino, table);
  capi::Ref index = capi::integer(2, where);
  return capi::check(PyObject_GetItem(limits.get(), index.get()), where);
}

}  // namespace varnel
