// Every balance a run can have is a round(x, 2) result: the double nearest to a whole number
// of cents. The level-1 balances the solver models lie on a lattice of such cents,
// origin + index * step.
#pragma once

#include "core/cents.hpp"

#include <cstdint>
#include <optional>

namespace varnel::odds {

// The whole number of cents that `amount`, a round(x, 2) result, stands for, as
// core::cents_of finds it; UnsolvableSettings when it is no such result.
std::int64_t cents_or_refusal(double amount);

using core::amount_of;

class BalanceLattice {
 public:
  BalanceLattice(std::int64_t origin_cents, std::int64_t step_cents)
      : origin_cents_(origin_cents), step_cents_(step_cents) {}

  std::int64_t step_cents() const { return step_cents_; }
  std::int64_t cents(std::int64_t index) const { return origin_cents_ + index * step_cents_; }
  double balance(std::int64_t index) const { return amount_of(cents(index)); }
  // The index of a balance, or nothing when it lies between lattice points.
  std::optional<std::int64_t> index_of(double balance) const;

 private:
  std::int64_t origin_cents_;
  std::int64_t step_cents_;
};

}  // namespace varnel::odds
