// What capi keeps in statics, the interned names (calls.hpp) and the builtins namespace
// (globals.hpp), belongs to one interpreter: the first that fills any of them. Varnel and
// Add_strategy_Varnel load into one interpreter only. A module that several interpreters load
// keeps its objects in module state instead; were it to use these statics from a second
// interpreter, they raise rather than hand out objects of another interpreter.
#pragma once

#include "capi/errors.hpp"

namespace capi {

// Claims the statics for the calling thread's interpreter at the first call; RuntimeError
// when another interpreter holds them.
void require_statics_interpreter(Where where = {});

}  // namespace capi
