// The stake progression on doubles, one interpreter operation per double operation, as the
// interpreter computes it for int and float amounts (the rules' constants in
// core/game_rules.hpp): at progression level `counter` (the losses since the last win, plus
// one) each covered street gets stake_growth**(counter - 1) * base_unit, all of them
// round(covered_streets * stake_growth**(counter - 1) * base_unit, 2), the factor an exact
// integer; a loss moves one level up, a win pays (street_payout + 1) * (stake /
// covered_streets) and goes back to level 1. `counter` is the level's number everywhere, as
// in the interpreter's code: the generic path, the engine and the odds alike; a `Level` is
// what the engine's plan keeps for one counter (plan.level(counter)), and level_limit and
// top_level are highest counters.
//
// The odds solver also answers what another growth would do, with a multiplier in place of
// stake_growth; only the odds use other multipliers.
//
// The generic path does the same on the objects as passed, through the interpreter's own
// arithmetic: strategy/stakes.hpp (the stakes and the balance after a stake or a win),
// strategy/live/betting_phase.cpp (the level-1 total, written round(base_unit *
// covered_streets, 2)), strategy/live/result_phase.cpp and strategy/analysis/simulator.cpp
// (the level after a spin). The cents of strategy/engine/run_plan.cpp, simhost (through
// simhost/game_rules.py) and the transcriptions in tests/shared/oracles/ follow the same
// constants.
#pragma once

#include "core/game_rules.hpp"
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
  // The highest level with a stake: covered_streets * 2**63 times the least base unit whose
  // level-1 win moves a balance is far above any balance, so no run gets here.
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
          exact && power <= UINT64_MAX / covered_streets
              ? static_cast<double>(covered_streets * power)
              : beyond;
      exact = exact && power <= UINT64_MAX / growth;
      power = exact ? power * growth : power;
    }
  }

  // multiplier**(counter - 1) * base_unit, unrounded; counter from 1 to top_level.
  double street_stake(int counter, double base_unit) const noexcept {
    return street_factors_[static_cast<std::size_t>(counter)] * base_unit;
  }

  // round(covered_streets * multiplier**(counter - 1) * base_unit, 2); counter from 1 to
  // top_level.
  double total_stake(int counter, double base_unit) const noexcept {
    return round2(total_factors_[static_cast<std::size_t>(counter)] * base_unit);
  }

 private:
  std::array<double, top_level + 1> street_factors_{};
  std::array<double, top_level + 1> total_factors_{};
};

// The strategy's own growth.
inline constexpr StakeGrowth strategy_growth{stake_growth};

// round(covered_streets * stake_growth**(counter - 1) * base_unit, 2); counter from 1 to
// level_limit.
inline double total_stake(int counter, double base_unit) noexcept {
  return strategy_growth.total_stake(counter, base_unit);
}

// round(balance - stake, 2): the balance once the stake is placed.
inline double after_stake(double balance, double stake) noexcept {
  return round2(balance - stake);
}

// round(balance + (street_payout + 1) * (stake / covered_streets), 2): the winning street's
// stake and payout on the balance after the stake.
inline double after_win(double balance, double stake) noexcept {
  return round2(balance + double{street_payout + 1} * (stake / double{covered_streets}));
}

}  // namespace varnel::core
