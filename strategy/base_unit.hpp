// The one check made of a base unit before a run starts: a number of 0 or less would make
// every stake 0 or less, and a run with a positive goal would never end.
#pragma once

#include "capi/calls.hpp"

namespace varnel {

// ValueError "base_unit must be a positive amount, got <repr>" for a real number (int, float,
// bool, numbers.Real, Decimal) that is 0 or less. Other values are left to the arithmetic.
void refuse_non_positive_base_unit(PyObject* base_unit, capi::Where where = {});

}  // namespace varnel
