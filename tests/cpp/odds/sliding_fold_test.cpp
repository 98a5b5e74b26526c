/*
 * Compares a first-in, first-out fold with a plain deque joined from scratch after every push and
 * pop, then checks the join of discounted sums for the properties such a fold relies on: grouping
 * must not matter, and a default value must change nothing. The order of the operands does matter,
 * oldest first.
 */
#include "odds/solver/sliding_fold.hpp"

#include "odds/solver/discounted_sum.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace varnel::odds {
namespace {

using Concatenation = std::string (*)(std::string, std::string);

// Concatenation depends on order, so a swapped or misplaced operand shows up in the joined text.
std::string concatenate(std::string older, std::string newer) { return older + newer; }

TEST(SlidingFold, JoinsTheWindowOldestFirstThroughPushesAndPops) {
  SlidingFold<std::string, Concatenation> fold(std::string(), concatenate);
  std::deque<std::string> window;
  const auto expect_window = [&] {
    std::string joined;
    for (const std::string& value : window) {
      joined += value;
    }
    EXPECT_EQ(fold.fold(), joined);
    EXPECT_EQ(fold.size(), window.size());
  };
  expect_window();
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    fold.push(std::string(1, letter));
    window.emplace_back(1, letter);
    expect_window();
    // Two pops after every third push let the window grow by one per round, so 10 letters are left
    // after z.
    if (letter % 3 == 0) {  // pops in bursts, so transfers happen at several fill levels
      for (int pop = 0; pop < 2 && !window.empty(); ++pop) {
        fold.pop();
        window.pop_front();
        expect_window();
      }
    }
  }
  // Draining to empty also covers pops with no pushes in between.
  while (!window.empty()) {
    fold.pop();
    window.pop_front();
    expect_window();
  }
}

TEST(DiscountedSum, CarriesEachAmountUpThroughTheLinksAbove) {
  // States 1, 2, 3 with amounts t and links g into them: t1*g1*g2 + t2*g2 + t3.
  const DiscountedSum one{5, 0.9}, two{7, 0.5}, three{11, 0.25};
  // By hand: 5 * 0.5 + 7 = 9.5, then 9.5 * 0.25 + 11 = 13.375.
  const DiscountedSum all = DiscountedSum::join(DiscountedSum::join(one, two), three);
  EXPECT_DOUBLE_EQ(all.sum, 5 * 0.5 * 0.25 + 7 * 0.25 + 11);
  EXPECT_DOUBLE_EQ(all.product, 0.9 * 0.5 * 0.25);
  const DiscountedSum regrouped = DiscountedSum::join(one, DiscountedSum::join(two, three));
  EXPECT_DOUBLE_EQ(regrouped.sum, all.sum);
  // A default value on the older side must add no sum, and on the newer side must leave the
  // product as it is.
  EXPECT_DOUBLE_EQ(DiscountedSum::join(DiscountedSum{}, one).sum, one.sum);
  EXPECT_DOUBLE_EQ(DiscountedSum::join(one, DiscountedSum{}).product, one.product);
}

}  // namespace
}  // namespace varnel::odds
