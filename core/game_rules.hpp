// The rules of the game the strategy plays, named once. The plug-in, the engine, the odds,
// the tool and simhost take them from here. simhost/game_rules.py reads this file for
// Python: a constant it needs is one line, `inline constexpr int name = expression;`, its
// expression of integers and the constants above it.
//
// The C++ code, simhost and the transcriptions in tests/shared/oracles/ follow these
// constants. To change the stake growth, change stake_growth, and then what states its value:
// - texts: the signatures in odds/module.cpp's docstrings and odds/varnel_odds.pyi
//   (multiplier=11), the tool's help in odds/tool/options.cpp, the README;
// - the tests' expected figures: tests/cpp/reference_data.inc (tests/cpp/make_reference_data.py
//   writes it), tests/python/odds_module/odds_reference.json and the scripted runs of the
//   tests, which then fail until their figures are read again.
#pragma once

#include <cstdint>

namespace varnel::core {

// The streets of the table, numbered 1 to table_streets: a player leaves one open.
inline constexpr int table_streets = 12;

// The streets a bet covers, each with the same stake: all but the open one.
inline constexpr int covered_streets = table_streets - 1;

// The numbers of one street: street k holds street_numbers * k and the numbers just below.
inline constexpr int street_numbers = 3;

// The wheel: zero, and the streets' numbers 1 to highest_number.
inline constexpr int highest_number = table_streets * street_numbers;
inline constexpr int wheel_pockets = highest_number + 1;

// A bet wins on the numbers of its covered streets: 33 of the 37 pockets.
inline constexpr int winning_pockets = covered_streets * street_numbers;

// The simulated runs leave street 1 open: they lose on zero and its numbers, and win on
// the numbers from this one to highest_number.
inline constexpr int first_simulated_win = 1 + street_numbers;

// The chances that a spin wins and that it loses, whichever street is open.
inline constexpr double win_chance = double{winning_pockets} / double{wheel_pockets};
inline constexpr double loss_chance =
    double{wheel_pockets - winning_pockets} / double{wheel_pockets};

// A winning street pays this many times its stake, besides the stake itself.
inline constexpr int street_payout = 11;

// The strategy's stake per street grows by this after each loss and goes back to the base
// unit after a win.
inline constexpr int stake_growth = 11;

// The highest level whose total factor, covered_streets * stake_growth**(level - 1), is an
// exact 64-bit integer, so that a level's stake is one correctly rounded product.
inline constexpr int level_limit = [] {
  std::uint64_t factor = covered_streets;
  int level = 1;
  while (factor <= UINT64_MAX / stake_growth) {
    factor *= stake_growth;
    ++level;
  }
  return level;
}();

}  // namespace varnel::core
