// Settings whose odds the solver cannot compute exactly; the message says why.
#pragma once

#include <stdexcept>

namespace varnel::odds {

class UnsolvableSettings : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varnel::odds
