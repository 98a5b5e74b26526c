// The strides against the spins they stand for, and the runs played by strides against the
// same runs played spin by spin, on every stream path.
#include "strategy/engine/spin_strides.hpp"

#include "strategy/engine/run_series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace varnel::engine {
namespace {

using core::StreamPath;
using core::TwisterState;

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// Settings of every kind, from runs that end after a spin or two to runs of thousands of
// spins, with goals and stop-losses of a few stakes so that strides meet them.
std::vector<RunPlan> some_plans() {
  std::mt19937_64 pick(11);
  const double base_units[] = {0.01, 0.04, 0.1, 0.5, 1, 2.5, 7, 1000};
  std::vector<RunPlan> plans;
  for (const core::RunAmounts<double>& settings :
       {core::RunAmounts<double>{1, 1000, 100, 200}, {0.01, 1000, 100, 200},
        {2.5, 1000, 100, 200}, {0.5, 1000, 100, 500}, {1, 50, 3, 12}}) {
    plans.push_back(*RunPlan::prepare(settings));
  }
  while (plans.size() < 60) {
    const double base_unit = base_units[pick() % std::size(base_units)];
    const auto units = [&](int most) {
      return base_unit * static_cast<double>(pick() % static_cast<std::uint64_t>(most));
    };
    const std::optional<RunPlan> plan = RunPlan::prepare(
        {base_unit, std::round(units(5000) * 100) / 100, units(plans.size() % 2 ? 20 : 400),
         units(plans.size() % 3 ? 30 : 3000)});
    if (plan) {
      plans.push_back(*plan);
    }
  }
  return plans;
}

TwisterState random_state(std::mt19937_64& pick) {
  TwisterState state{};
  for (auto& word : state.words) {
    word = static_cast<std::uint32_t>(pick());
  }
  state.index = pick() % (TwisterState::word_count + 1);
  return state;
}

// What `spins` spins from `counter` and `balance` do, one by one: whether a stride may
// play them (the run under way ends in them only where its level cannot be placed, short of
// the target), and where they leave the runs.
struct Played {
  bool by_stride;
  std::int64_t balance;
  int counter;
  int ended = 0;
  int successes = 0;
  int restart = 0;
};

Played play_one_by_one(const RunPlan& plan, int counter, std::int64_t balance,
                       std::uint64_t outcomes) {
  Played played{true, balance, counter};
  const auto passes = [&] {
    return played.balance < plan.target() &&
           played.balance >= plan.level(played.counter).threshold;
  };
  for (int spin = 0; spin < SpinStrides::spins; ++spin) {
    if (!passes()) {
      const bool level_ends_it =
          played.counter == plan.last_level() && played.balance < plan.target();
      if (played.ended == 0 && !level_ends_it) {
        played.by_stride = false;
        return played;
      }
      played.ended += 1;
      played.successes += played.balance >= plan.target() ? 1 : 0;
      played.restart = spin;
      played.balance = plan.start();
      played.counter = 1;
      if (!passes()) {
        played.by_stride = false;
        return played;
      }
    }
    const int win = static_cast<int>((outcomes >> spin) & 1);
    played.balance += plan.level(played.counter).change[win];
    played.counter = win == 1 ? 1 : played.counter + 1;
  }
  return played;
}

// Every stride of every level, from balances at and around the edges of its range and at
// the plan's thresholds: it plays exactly where its spins one by one allow, and then
// leaves the runs as they do.
TEST(SpinStrides, EachStrideIsItsSpinsOneByOne) {
  std::mt19937_64 pick(5);
  int crossing = 0;
  int in_line = 0;
  for (const RunPlan& plan : some_plans()) {
    const SpinStrides strides(plan);
    ASSERT_TRUE(strides.built());
    in_line += strides.ends_in_line() ? 1 : 0;
    for (int counter = 1; counter <= plan.last_level(); ++counter) {
      for (std::uint64_t outcomes = 0; outcomes < SpinStrides::patterns; ++outcomes) {
        const SpinStrides::Stride& stride = strides.stride(counter, outcomes);
        const SpinStrides::Balances& placed =
            stride.ended == 0 ? stride.taken_from : strides.past_run_end(counter, outcomes);
        if (stride.ended != 0) {
          // Unless they are many, the runs' loop looks at the strides in which runs end apart.
          ASSERT_EQ(stride.taken_from.span, strides.ends_in_line() ? placed.span : 0U);
          ASSERT_EQ(stride.taken_from.lowest, strides.ends_in_line() ? placed.lowest : 0);
        }
        std::vector<std::int64_t> balances = {plan.start(), plan.target() - 1, plan.target()};
        // A stride that ends its run at once plays from every balance: no edges.
        if (placed.span < (std::uint64_t{1} << 62)) {
          for (std::int64_t edge :
               {placed.lowest, placed.lowest + static_cast<std::int64_t>(placed.span)}) {
            for (std::int64_t near = -2; near <= 2; ++near) {
              balances.push_back(edge + near);
            }
          }
        }
        for (int level = 1; level < plan.last_level(); ++level) {
          balances.push_back(plan.level(level).threshold);
          balances.push_back(plan.level(level).threshold - 1);
        }
        balances.push_back(plan.start() + static_cast<std::int64_t>(pick() % 100000) - 50000);
        for (const std::int64_t balance : balances) {
          const Played played = play_one_by_one(plan, counter, balance, outcomes);
          ASSERT_EQ(placed.hold(balance), played.by_stride)
              << "counter " << counter << ", outcomes " << outcomes << ", balance " << balance;
          if (!played.by_stride) {
            continue;
          }
          ASSERT_EQ(stride.ended, played.ended);
          if (played.ended == 0) {
            ASSERT_EQ(balance + stride.change, played.balance);
            ASSERT_EQ(SpinStrides::counter_after(counter, outcomes), played.counter);
          } else {
            ++crossing;
            ASSERT_EQ(stride.change, played.balance);
            ASSERT_EQ(stride.counter, played.counter);
            ASSERT_EQ(stride.successes, played.successes);
            ASSERT_EQ(stride.restart, played.restart);
          }
        }
      }
    }
  }
  EXPECT_GT(crossing, 0);
  EXPECT_GT(in_line, 0);
  EXPECT_LT(in_line, static_cast<int>(some_plans().size()));
}

void expect_same_series(const RunSeries& actual, const RunSeries& expected) {
  ASSERT_EQ(actual.finished, expected.finished);
  ASSERT_EQ(actual.successes, expected.successes);
  ASSERT_EQ(actual.spins, expected.spins);
  ASSERT_EQ(actual.open_run.has_value(), expected.open_run.has_value());
  if (actual.open_run) {
    ASSERT_EQ(actual.open_run->balance, expected.open_run->balance);
    ASSERT_EQ(actual.open_run->counter, expected.open_run->counter);
    ASSERT_EQ(actual.open_run->spins, expected.open_run->spins);
  }
}

// From random states (anywhere in a block), paused after budgets of every size or not at
// all: after each call, the same series and generator as spin by spin on the portable path.
TEST(SpinStrides, RunsByStridesAreTheRunsSpinBySpin) {
  std::mt19937_64 pick(17);
  const std::vector<RunPlan> plans = some_plans();
  for (StreamPath path : core::available_stream_paths()) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      SCOPED_TRACE(testing::Message() << core::stream_implementation(path).name << ", plan "
                                      << i);
      const SpinStrides strides(plans[i]);
      const std::int64_t budget =
          i % 3 == 0 ? unlimited : static_cast<std::int64_t>(1 + pick() % (i % 2 ? 9 : 5000));
      // Pauses every few spins cost a block's marks each: fewer runs then.
      const int runs = budget < 10 ? 20 : i < 5 ? 10000 : 300;
      TwisterState by_strides = random_state(pick);
      TwisterState by_spins = by_strides;
      RunSeries played_by_strides;
      RunSeries reference;
      while (reference.finished < runs) {
        play_runs(strides, by_strides, played_by_strides, runs, budget, path);
        play_runs_spin_by_spin(plans[i], by_spins, reference, runs, budget,
                               StreamPath::portable);
        expect_same_series(played_by_strides, reference);
        ASSERT_EQ(by_strides.index, by_spins.index);
        ASSERT_TRUE(by_strides.words == by_spins.words);
      }
    }
  }
}

}  // namespace
}  // namespace varnel::engine
