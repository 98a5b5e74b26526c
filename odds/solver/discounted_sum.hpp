// A run of consecutive lattice states [a, b], each state m carrying an amount t_m and the
// climbing probability g_(m-1) into it: `sum` is the sum of t_m * g_m * ... * g_(b-1) (every
// amount carried up to b), `product` is g_(a-1) * ... * g_(b-1). Two adjacent runs join into
// one with positive terms only, so nothing cancels. The run length's generating function
// joins the same way with complex values of g and t.
#pragma once

namespace varnel::odds {

template <class Number>
struct BasicDiscountedSum {
  Number sum = 0;
  Number product = 1;

  static BasicDiscountedSum join(BasicDiscountedSum lower, BasicDiscountedSum upper) {
    return {lower.sum * upper.product + upper.sum, lower.product * upper.product};
  }
};

using DiscountedSum = BasicDiscountedSum<double>;

}  // namespace varnel::odds
