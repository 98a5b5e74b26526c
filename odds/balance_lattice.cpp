/*
 * Converts balances to whole cents and then to positions on an evenly spaced lattice.
 */
#include "odds/balance_lattice.hpp"

#include <cmath>

#include "odds/unsolvable.hpp"

namespace varnel::odds {

std::int64_t cents_of(double amount) {
  const auto cents = static_cast<std::int64_t>(std::llround(amount * 100.0));
  if (amount_of(cents) != amount) {
    throw UnsolvableSettings("an amount of the run is not a whole number of cents");
  }
  return cents;
}

std::optional<std::int64_t> BalanceLattice::index_of(double balance) const {
  const std::int64_t offset = cents_of(balance) - origin_cents_;
  // With a step of 25, an offset of -50 gives index -2, while 60 leaves 10 and has no index.
  if (offset % step_cents_ != 0) {
    return std::nullopt;
  }
  return offset / step_cents_;
}

}  // namespace varnel::odds
