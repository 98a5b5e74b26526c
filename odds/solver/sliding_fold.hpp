// The fold of a first-in first-out window under an associative, not necessarily commutative
// join, in amortised constant time per push and pop: the two-stack queue, where the older
// stack keeps the folds of its suffixes.
#pragma once

#include <cstddef>
#include <vector>

namespace varnel::odds {

// Join(older, newer) -> Value, with `identity` neutral on both sides.
template <class Value, class Join>
class SlidingFold {
 public:
  SlidingFold(Value identity, Join join)
      : identity_(identity), join_(join), newer_fold_(identity) {}

  std::size_t size() const { return newer_.size() + older_folds_.size(); }

  void push(Value value) {
    newer_.push_back(value);
    newer_fold_ = join_(newer_fold_, value);
  }

  // Drops the oldest value; the window must not be empty.
  void pop() {
    if (older_folds_.empty()) {
      Value fold = identity_;
      for (auto value = newer_.rbegin(); value != newer_.rend(); ++value) {
        fold = join_(*value, fold);
        older_folds_.push_back(fold);
      }
      newer_.clear();
      newer_fold_ = identity_;
    }
    older_folds_.pop_back();
  }

  // Every value in the window, oldest first, joined.
  Value fold() const {
    return join_(older_folds_.empty() ? identity_ : older_folds_.back(), newer_fold_);
  }

 private:
  Value identity_;
  Join join_;
  std::vector<Value> newer_;         // pushed since the last transfer, oldest first
  Value newer_fold_;                 // their fold
  std::vector<Value> older_folds_;   // back(): the fold of every older value, oldest first
};

}  // namespace varnel::odds
