// The stake progression on doubles, one interpreter operation per double operation, as the
// interpreter computes it for int and float amounts: at progression level `counter` (the
// losses since the last win, plus one) each of the eleven streets gets
// 11**(counter - 1) * base_unit, all eleven round(11**counter * base_unit, 2); a loss moves
// one level up, a win pays 12 * (stake / 11) and goes back to level 1. `counter` is the
// level's one name, in the generic path, the engine and the odds alike.
//
// The odds solver also answers what another growth would do: with a multiplier m in place
// of the 11 the stakes grow by, each street gets m**(counter - 1) * base_unit and all eleven
// round(11 * m**(counter - 1) * base_unit, 2); the eleven streets and the payout stay. Only the
// odds use other multipliers; the strategy itself always grows by 11.
//
// The generic path does the same on the objects as passed, through the interpreter's own
// arithmetic, and must change with this: strategy/stakes.hpp (the stakes and the balance
// after a stake or a win), strategy/live/betting_phase.cpp (the level-1 total written
// round(base_unit * 11, 2)), strategy/live/result_phase.cpp and
// strategy/analysis/simulator.cpp (the level after a spin); so must the transcriptions in
// tests/python/oracles/ and the cents of strategy/engine/run_plan.cpp.
#pragma once

#include "core/round2.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace varnel::core {

class StakeGrowth {
 public:
  static constexpr int min_multiplier = 2;
  static constexpr int max_multiplier = 20;
  // The highest level with a stake: 11 * 2**63 times the least base unit whose level-1
  // win moves a balance is far above any balance, so no run gets here.
  static constexpr int top_level = 64;

  // `multiplier` from min_multiplier to max_multiplier.
  constexpr explicit StakeGrowth(int multiplier) noexcept {
    // The interpreter multiplies the exact integer factor by the float base unit through
    // float(int), the correctly rounded conversion, which a 64-bit integer's conversion
    // gives. A factor past 64 bits is infinite: such a stake fits no balance either way.
    constexpr double beyond = std::numeric_limits<double>::infinity();
    const auto growth = static_cast<std::uint64_t>(multiplier);
    std::uint64_t power = 1;  // multiplier**(counter - 1), while `exact`
    bool exact = true;
    for (std::size_t counter = 1; counter <= top_level; ++counter) {
      street_factors_[counter] = exact ? static_cast<double>(power) : beyond;
      total_factors_[counter] =
          exact && power <= UINT64_MAX / 11 ? static_cast<double>(11 * power) : beyond;
      exact = exact && power <= UINT64_MAX / growth;
      power = exact ? power * growth : power;
    }
  }

  // multiplier**(counter - 1) * base_unit, unrounded; counter from 1 to top_level.
  double street_stake(int counter, double base_unit) const noexcept {
    return street_factors_[static_cast<std::size_t>(counter)] * base_unit;
  }

  // round(11 * multiplier**(counter - 1) * base_unit, 2); counter from 1 to top_level.
  double total_stake(int counter, double base_unit) const noexcept {
    return round2(total_factors_[static_cast<std::size_t>(counter)] * base_unit);
  }

 private:
  std::array<double, top_level + 1> street_factors_{};
  std::array<double, top_level + 1> total_factors_{};
};

// The strategy's own growth: 11 * 11**(counter - 1) is the power 11**counter.
inline constexpr StakeGrowth elevenfold{11};

// 11**18 < 2**64: up to this level the power is an exact 64-bit integer.
inline constexpr int level_limit = 18;

// 11**(counter - 1) * base_unit, unrounded; counter from 1 to level_limit.
inline double street_stake(int counter, double base_unit) noexcept {
  return elevenfold.street_stake(counter, base_unit);
}

// round(11**counter * base_unit, 2); counter from 1 to level_limit.
inline double total_stake(int counter, double base_unit) noexcept {
  return elevenfold.total_stake(counter, base_unit);
}

// round(balance - stake, 2): the balance once the stake is placed.
inline double after_stake(double balance, double stake) noexcept {
  return round2(balance - stake);
}

// round(balance + 12 * (stake / 11), 2): a win's payout on the balance after its stake.
inline double after_win(double balance, double stake) noexcept {
  return round2(balance + 12.0 * (stake / 11.0));
}

}  // namespace varnel::core
