/*
 * Plays series of runs from a fixed seeded generator and holds them against recorded interpreter
 * results, the same steps on doubles, and the same series played without pauses. Settings become a
 * RunPlan, the plan becomes SpinStrides, and play_runs moves on a generator state and a RunSeries,
 * so a later call with the same pair takes up where the last one paused. Runs follow one another
 * on one generator, so its final state also shows whether the right number of outputs was
 * consumed. The last tests look at the plan alone: its amounts in cents and the settings it
 * refuses.
 */
#include "strategy/engine/run_series.hpp"

#include "core/round2.hpp"
#include "tests/cpp/core/reference_draw.hpp"
#include "tests/cpp/reference_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace varnel::engine {
namespace {

using core::MersenneTwister;
using core::round2;
using core::TwisterState;

// As a spin budget this never runs out first, so play_runs stops only at the wanted number of
// runs.
constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

RunPlan plan_for(const core::RunAmounts<double>& settings) {
  const std::optional<RunPlan> plan = RunPlan::prepare(settings);
  EXPECT_TRUE(plan.has_value());
  // value_or evaluates its argument on every call, so the fallback settings must themselves be
  // ones that prepare accepts. Refused settings are recorded as a failure above, and the test goes
  // on with the fallback plan.
  return plan.value_or(*RunPlan::prepare({1, 1, 1, 1}));
}

// Varnel_Simulator's steps on doubles, one interpreter operation per double operation: the
// arithmetic the cents of the engine stand for.
bool run_on_doubles(const core::RunAmounts<double>& settings, MersenneTwister& twister) {
  const auto stake = [&](int counter) {
    // 11^18 still fits in 64 unsigned bits, 11^19 does not, so a counter beyond the limit must not
    // go unnoticed.
    EXPECT_LE(counter, RunPlan::level_limit);
    std::uint64_t power = 1;
    for (int i = 0; i < counter; ++i) {
      power *= 11;
    }
    return round2(static_cast<double>(power) * settings.base_unit);
  };
  const double initial_balance = round2(settings.initial_balance);
  double balance = round2(initial_balance);
  const double max_loss = round2(settings.max_loss);
  const double goal = round2(settings.goal);
  int counter = 1;
  // The run goes on only while the goal is unmet and the next stake leaves the balance at or above
  // the floor. With 1, 1000, 10, 200 the floor is 800: the first stake needs 811, the third 800 +
  // 1331 = 2131, so two losses in a row end the run.
  while (balance < initial_balance + goal &&
         balance >= (initial_balance - max_loss) + stake(counter)) {
    const double bet_amount = stake(counter);
    balance = round2(balance - bet_amount);
    if (reference::draw_pocket(twister) >= 4) {
      counter = 1;
      // The stake is already taken off and rounded, so a stake of 11 comes back as 12, a net gain
      // of 1. Dividing before multiplying is part of the arithmetic compared: another order could
      // round differently.
      balance = round2(balance + 12 * (bet_amount / 11));
    } else {
      ++counter;
    }
  }
  return balance >= initial_balance + goal;
}

// The index alone is not enough: states whole blocks apart share it and differ in their words.
void expect_same_state(const TwisterState& actual, const TwisterState& expected) {
  EXPECT_EQ(actual.index, expected.index);
  EXPECT_TRUE(actual.words == expected.words);
}

TEST(RunSeries, ReproducesTheInterpretersRuns) {
  for (const reference::RunCase& item : reference::run_cases) {
    SCOPED_TRACE(testing::Message() << item.settings.base_unit << ", "
                                    << item.settings.initial_balance << ", "
                                    << item.settings.goal << ", " << item.settings.max_loss);
    const RunPlan plan = plan_for(item.settings);
    const SpinStrides strides(plan);
    TwisterState generator = reference::seeded_state();
    RunSeries series;
    play_runs(strides, generator, series, reference::runs_per_case, unlimited);
    EXPECT_EQ(series.finished, reference::runs_per_case);
    EXPECT_EQ(series.successes, item.successes);
    EXPECT_FALSE(series.open_run);
    EXPECT_EQ(generator.index, item.index);
    // The next output depends on the words, which the index does not show.
    EXPECT_EQ(MersenneTwister(generator).next(), item.next_output);
  }
}

// On every stream path the machine runs, paused or not: the interpreter's runs and state.
TEST(RunSeries, EveryStreamPathPlaysTheInterpretersRuns) {
  for (core::StreamPath path : core::available_stream_paths()) {
    for (const reference::RunCase& item : reference::run_cases) {
      SCOPED_TRACE(testing::Message() << core::stream_implementation(path).name << ": "
                                      << item.settings.base_unit << ", "
                                      << item.settings.initial_balance << ", "
                                      << item.settings.goal << ", " << item.settings.max_loss);
      const RunPlan plan = plan_for(item.settings);
      const SpinStrides strides(plan);
      // 37 spins a call makes runs stop and resume, also across calls; the unlimited slice plays
      // everything in one call.
      for (std::int64_t slice : {std::int64_t{37}, unlimited}) {
        TwisterState generator = reference::seeded_state();
        RunSeries series;
        // The run count passed to play_runs is the total for the series, not a number to add per
        // call, so the same value is passed until it is reached.
        while (series.finished < reference::runs_per_case) {
          play_runs(strides, generator, series, reference::runs_per_case, slice, path);
        }
        EXPECT_EQ(series.successes, item.successes);
        EXPECT_EQ(generator.index, item.index);
        EXPECT_EQ(MersenneTwister(generator).next(), item.next_output);
      }
    }
  }
}

// Paused every few spins and taken up again, the series is the one played in one go.
TEST(RunSeries, PausingBetweenSpinsChangesNothing) {
  const core::RunAmounts<double> settings{0.5, 1000, 100, 500};
  const RunPlan plan = plan_for(settings);
  const SpinStrides strides(plan);
  TwisterState whole = reference::seeded_state();
  RunSeries in_one_go;
  play_runs(strides, whole, in_one_go, 200, unlimited);

  for (std::int64_t slice : {1, 2, 37, 1000}) {
    TwisterState state = reference::seeded_state();
    RunSeries series;
    while (series.finished < 200) {
      const std::int64_t spins_before = series.spins;
      play_runs(strides, state, series, 200, slice);
      // The budget is an upper bound on the spins of one call, not on those of the series.
      ASSERT_LE(series.spins - spins_before, slice) << "slice " << slice;
    }
    EXPECT_EQ(series.successes, in_one_go.successes) << "slice " << slice;
    EXPECT_EQ(series.spins, in_one_go.spins) << "slice " << slice;
    expect_same_state(state, whole);
  }
}

TEST(RunSeries, LeavesARunOpenWhenTheBudgetEndsInsideIt) {
  const RunPlan plan = plan_for({1, 10000, 1000, 2000});  // runs of hundreds of spins
  const SpinStrides strides(plan);
  TwisterState generator = reference::seeded_state();
  RunSeries series;
  // Three spins cannot gain 1000, and only three losses in a row, 11 + 121 + 1331 = 1463, would
  // leave too little for the next stake. Otherwise the run is still open here.
  play_runs(strides, generator, series, 1, 3);
  ASSERT_TRUE(series.open_run);
  EXPECT_EQ(series.finished, 0);
  EXPECT_EQ(series.spins, 3);
  EXPECT_EQ(series.open_run->spins, series.spins);
}

// The interpreter's balance turns from an int into a float at a run's first win: at every
// pause, an open run has won if one of its draws so far was 4 to 36.
TEST(RunSeries, KnowsWhetherAnOpenRunHasWon) {
  const RunPlan plan = plan_for({1, 1000, 100, 200});
  const SpinStrides strides(plan);
  TwisterState generator = reference::seeded_state();
  MersenneTwister one_by_one(reference::seeded_state());
  std::vector<unsigned> pockets;
  RunSeries series;
  int not_won = 0;
  int won = 0;
  while (series.finished < 3000) {
    play_runs(strides, generator, series, 3000, 1);
    // Keeps one pocket for each spin played so far, drawn from an equal generator of its own.
    while (static_cast<std::int64_t>(pockets.size()) < series.spins) {
      pockets.push_back(reference::draw_pocket(one_by_one));
    }
    if (!series.open_run) {
      continue;
    }
    // The open run is the latest one, so its draws are the last ones in the list, as many as it
    // has spins.
    const auto first = pockets.end() - series.open_run->spins;
    const bool any_win = std::any_of(first, pockets.end(), [](unsigned p) { return p >= 4; });
    ASSERT_EQ(series.open_run->won(), any_win) << "after " << series.spins << " spins";
    (any_win ? won : not_won) += 1;
  }
  // Both answers must have come up, or the comparison above would prove only one of them.
  EXPECT_GT(won, 0);
  EXPECT_GT(not_won, 0);
}

TEST(RunSeries, PlaysNoSpinForRunsThatEndAtOnce) {
  // With a goal of 0 the target is the starting balance, met at once. With base unit 10 the first
  // stake of 110 needs 950 + 110 = 1060, more than the 1000 held.
  for (const core::RunAmounts<double>& settings :
       {core::RunAmounts<double>{2, 50, 0, 10}, core::RunAmounts<double>{10, 1000, 100, 50}}) {
    const RunPlan plan = plan_for(settings);
    const SpinStrides strides(plan);
    TwisterState generator = reference::seeded_state();
    RunSeries series;
    // The budget counts spins, not runs, so a budget of 1 is enough for 10000 runs that play none.
    play_runs(strides, generator, series, 10000, 1);
    EXPECT_EQ(series.finished, 10000);
    EXPECT_EQ(series.spins, 0);
    expect_same_state(generator, reference::seeded_state());
  }
}

// Settings of every kind (whole amounts, cents, fractions of a cent that the rounding
// decides, tiny and large magnitudes): the cents agree with the double arithmetic.
TEST(RunSeries, AgreesWithTheDoubleArithmeticOfTheSteps) {
  std::mt19937_64 pick(7);
  const double base_units[] = {0.001, 0.004, 0.0049, 0.005, 0.01, 0.05, 0.1, 0.25, 0.3,
                               0.5,   0.7,   1,      1.7,   2,    5,    10,  25,  123.45};
  // An amount of about `scale`, in one of the shapes the host may pass.
  const auto amount = [&](double scale) {
    // About one amount in eleven is negative, so negative balances, goals and stop-losses are
    // tried too.
    const double value = std::uniform_real_distribution<double>(-0.1, 1)(pick) * scale;
    switch (pick() % 4) {
      case 0:
        return std::floor(value);
      case 1:
        return std::round(value * 100) / 100;
      case 2:
        return std::round(value * 1000) / 1000;
      default:
        return value;
    }
  };
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const double base_unit = base_units[pick() % std::size(base_units)] *
                             std::pow(10.0, static_cast<double>(pick() % 4));
    // Goals of a few hundred base units keep the runs short.
    const core::RunAmounts<double> settings{base_unit,
                               amount(base_unit * std::pow(10.0, static_cast<double>(pick() % 8))),
                               amount(base_unit * 300), amount(base_unit * 3000)};
    const std::optional<RunPlan> plan = RunPlan::prepare(settings);
    // Settings the plan refuses have no cents to compare; the count checked at the end keeps these
    // skips few.
    if (!plan) {
      continue;
    }
    ++compared;
    TwisterState by_cents = reference::seeded_state();
    MersenneTwister by_doubles(reference::seeded_state());
    RunSeries series;
    play_runs(SpinStrides(*plan), by_cents, series, 20, unlimited);
    int successes = 0;
    for (int run = 0; run < 20; ++run) {
      // The twister is carried from run to run, as the generator is within the series, so one
      // extra or missing draw shifts all that follows.
      successes += run_on_doubles(settings, by_doubles) ? 1 : 0;
    }
    // Hexfloat prints the doubles exactly, so a failing case can be repeated to the last bit.
    ASSERT_EQ(series.successes, successes)
        << std::hexfloat << settings.base_unit << ", " << settings.initial_balance << ", "
        << settings.goal << ", " << settings.max_loss;
    expect_same_state(by_cents, by_doubles.state());
  }
  EXPECT_GT(compared, 2900);
}

// The worked example: base unit 1, balance 1000, goal 10, stop-loss 200. A win at level k
// nets 11^(k-1) base units, a loss costs 11^k.
TEST(RunPlan, LaddersTheStakesOfTheWorkedExample) {
  const RunPlan plan = plan_for({1, 1000, 10, 200});
  // Amounts are in cents: 1000 becomes 100000, and the target 1000 + 10 becomes 101000.
  EXPECT_EQ(plan.start(), 100000);
  EXPECT_EQ(plan.target(), 101000);
  EXPECT_EQ(plan.level(1).threshold, 80000 + 1100);
  // Index 0 is the change on a loss, index 1 on a win. A stake of 11 is credited with 12, hence
  // 100 cents; at level 2 the stake of 121 is credited with 132, hence 1100.
  EXPECT_EQ(plan.level(1).change[0], -1100);
  EXPECT_EQ(plan.level(1).change[1], 100);
  EXPECT_EQ(plan.level(2).threshold, 80000 + 12100);
  EXPECT_EQ(plan.level(2).change[0], -12100);
  EXPECT_EQ(plan.level(2).change[1], 1100);
  // 1331 cannot fit between the floor 800 and the target 1010.
  EXPECT_EQ(plan.level(3).threshold, std::numeric_limits<std::int64_t>::max());
  // The last level is the first one that cannot be played, not the last that can.
  EXPECT_EQ(plan.last_level(), 3);
}

TEST(RunPlan, RoundsTheCreditOfAStakeThatElevenDoesNotDivide) {
  // 0.004 * 11 = 0.044 gives 0.04; a win credits 12 * 0.04 / 11 = 0.0436..., 4 cents.
  const RunPlan plan = plan_for({0.004, 10, 1, 2});
  // The change on a win is the credit less the stake: 4 - 4 = 0 here, and 52 - 48 = 4 at level 2.
  EXPECT_EQ(plan.level(1).change[0], -4);
  EXPECT_EQ(plan.level(1).change[1], 0);
  // 0.484 gives 0.48; 12 * 0.48 / 11 = 0.5236... gives 0.52.
  EXPECT_EQ(plan.level(2).change[0], -48);
  EXPECT_EQ(plan.level(2).change[1], 4);
}

TEST(RunPlan, RefusesWhatItCannotReproduce) {
  const double limit = RunPlan::amount_limit;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // With a base unit of 1e-300 even 11^18 of them round to 0.00, so no stake ever grows too large
  // to place.
  const core::RunAmounts<double> refused[] = {
      {0, 1000, 100, 200},          // the generic path decides about a base unit of 0
      {-1, 1000, 100, 200},         {nan, 1000, 100, 200},
      {1, infinity, 100, 200},      {1, 1000, nan, 200},
      {1, 1000, 100, -infinity},    {1, limit * 2, 100, 200},
      {limit * 2, 1000, 100, 200},  {1e-300, 1000, 100, 200},  // ladder open at level 18
  };
  for (const core::RunAmounts<double>& settings : refused) {
    EXPECT_FALSE(RunPlan::prepare(settings).has_value())
        << settings.base_unit << ", " << settings.initial_balance << ", " << settings.goal
        << ", " << settings.max_loss;
  }
  // The limit itself is still accepted, and so is a negative stop-loss of that size.
  EXPECT_TRUE(RunPlan::prepare({1, limit, limit, -limit}).has_value());
}

}  // namespace
}  // namespace varnel::engine
