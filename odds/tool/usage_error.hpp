// A command line the tool cannot run: the message says what to change.
#pragma once

#include <stdexcept>

namespace varnel::odds {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varnel::odds
