/*
 * Converts rounded balances to whole cents, so that lattice membership is an exact integer test.
 */
#include "odds/solver/balance_lattice.hpp"

#include "odds/solver/unsolvable.hpp"

namespace varnel::odds {

std::int64_t cents_or_refusal(double amount) {
  const std::optional<std::int64_t> cents = core::cents_of(amount);
  if (!cents) {
    throw UnsolvableSettings("an amount of the run is not a whole number of cents");
  }
  return *cents;
}

std::optional<std::int64_t> BalanceLattice::index_of(double balance) const {
  const std::int64_t offset = cents_or_refusal(balance) - origin_cents_;
  // With origin 1000 and step 50, 1100 cents gives index 2 and 1120 gives nothing.
  if (offset % step_cents_ != 0) {
    return std::nullopt;
  }
  return offset / step_cents_;
}

}  // namespace varnel::odds
