#include "odds/solver/solver.hpp"

#include "core/game_rules.hpp"

#include "odds/solver/balance_lattice.hpp"
#include "odds/solver/cycle.hpp"
#include "odds/solver/discounted_sum.hpp"
#include "odds/solver/number_text.hpp"
#include "odds/solver/run_length.hpp"
#include "odds/solver/run_rules.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/sliding_fold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::odds {

namespace {

// Some milliseconds of states for the walks, whose cycles cost some hundred nanoseconds.
constexpr std::int64_t states_between_cancel_checks = std::int64_t{1} << 16;

using core::loss_chance;
using core::win_chance;

// The settings' rules (setting_rules.hpp), for callers that did not check them first.
void check_settings(const OddsSettings& settings) {
  if (const auto broken = first_broken_setting(settings)) {
    throw UnsolvableSettings(std::string(keyword_of(broken->setting)) + " " + broken->rule +
                             ", got " + number_text(broken->value));
  }
}

// Whether the run-length quantiles of `walk` fit the budget; refuses the settings where the
// budget says so.
bool within(const RunLengthBudget& budget, const WalkShape& walk, double expected_spins) {
  if (budget.steps == 0 && budget.steps_per_state == 0 && !budget.refuse_beyond) {
    return false;
  }
  const std::int64_t work = estimated_run_length_work(walk, expected_spins);
  const double allowed = static_cast<double>(budget.steps) +
                         static_cast<double>(budget.steps_per_state) *
                             static_cast<double>(walk.states);
  if (static_cast<double>(work) <= allowed) {
    return true;
  }
  if (budget.refuse_beyond) {
    throw UnsolvableSettings("the run length's quantiles would take about " +
                             std::to_string(work) + " steps over " +
                             std::to_string(walk.states) + " states, more than the " +
                             std::to_string(static_cast<std::int64_t>(allowed)) + " allowed");
  }
  return false;
}

// Whether a solve lists the final balances, or only sums them up.
enum class FinalBalances { listed, summed };

// Live states of consecutive indexes whose cycles place the same number of spins and end
// for the same reason, by slot (index - lowest).
struct StateBand {
  std::int64_t first;
  std::int64_t last;
  int levels;
  Ending ending;
  std::int64_t settled_from;  // for the run length: see LevelBand
};

// Adds the state at `slot` to the last band, or opens one.
void extend_bands(std::vector<StateBand>& bands, std::int64_t slot, const Cycle& cycle) {
  if (!bands.empty() && bands.back().levels == cycle.levels &&
      bands.back().ending == cycle.ending && bands.back().last + 1 == slot) {
    bands.back().last = slot;
  } else {
    bands.push_back({slot, slot, cycle.levels, cycle.ending, slot});
  }
}

// The walk's shape for its run length: the bands by slot, the start's slot.
WalkShape walk_shape(std::int64_t start, std::int64_t states, std::vector<std::int64_t> moves,
                     const std::vector<StateBand>& bands) {
  WalkShape walk{start, states, std::move(moves), {}};
  for (const StateBand& band : bands) {
    walk.bands.push_back({band.first, band.last, band.levels, band.settled_from});
  }
  return walk;
}

// What the absorbed runs add up to.
//
// Each state's expected visits come out of equations that are solved to a few roundings
// each, so the absorbed shares they give add up to 1 only within about 2^-53 times the
// expected number of visits in all: 1e-10 for runs of millions of spins. The shares are
// therefore scaled to what is known better. Where the walk knows P(goal) as a product of
// its climb chances (rounding once per state, not per visit), the goal gets it and the
// stop-loss and table-limit shares fill its complement; otherwise every share is scaled by
// the total. Either way the probabilities lie in [0, 1] and add up to 1 within a rounding
// or two.
//
// A run that ends by losing a streak ends one state's stakes below it: a state's balance
// less the cents of its band's stakes, since each stake comes off a whole number of cents
// exactly (round(x, 2) of the difference of two such amounts, far below 2^53 cents, is the
// difference). So a band's final balances ascend with its states, and the final balances
// are its bands' merged, without a list of them besides the result.
class Outcomes {
 public:
  // `ends[slot]`: the state's share of runs ending in its lost streak, filled in by the
  // walk; `lattice` and `lowest` give the states' balances.
  Outcomes(const RunRules& rules, BalanceLattice lattice, std::int64_t lowest,
           std::vector<double>& ends)
      : rules_(rules), lattice_(lattice), lowest_(lowest), ends_(ends) {}

  void add_total(Ending ending, double probability) {
    totals_[static_cast<std::size_t>(ending)] += probability;
  }
  void add_spins(double spins) { expected_spins_ += spins; }
  // A balance at which runs reach the goal, with their share (already in the totals), in
  // ascending order: above every lost streak's balance.
  void add_goal_balance(double balance, double probability) {
    goals_.push_back({balance, probability});
  }

  // `p_goal`: P(goal) where the walk knows it better than its visits tell. The expected
  // final balance is summed over the final balances in the same order with or without the
  // list of them.
  Odds finish(const std::vector<StateBand>& bands, std::optional<double> p_goal = std::nullopt,
              FinalBalances final_balances = FinalBalances::listed) && {
    const std::array<double, 3> shares = scaled_totals(p_goal);
    const auto scaled = [&](Ending ending, double probability) {
      const auto kind = static_cast<std::size_t>(ending);
      return totals_[kind] > 0 ? probability / totals_[kind] * shares[kind] : 0.0;
    };
    Odds odds{shares[goal], shares[stop_loss], shares[table_limit], expected_spins_, 0, {},
              std::nullopt};
    const bool listed = final_balances == FinalBalances::listed;
    if (listed) {
      std::size_t entries = goals_.size();
      for (const StateBand& band : bands) {
        for (std::int64_t slot = band.first; slot <= band.last; ++slot) {
          entries += scaled(band.ending, ends_[static_cast<std::size_t>(slot)]) != 0 ? 1 : 0;
        }
      }
      odds.final_balances.reserve(entries);
    }
    const auto append = [&](double balance, double probability) {
      if (probability == 0) {  // a state the run never reaches
        return;
      }
      if (listed) {
        if (!odds.final_balances.empty() && odds.final_balances.back().balance == balance) {
          odds.final_balances.back().probability += probability;
        } else {
          odds.final_balances.push_back({balance, probability});
        }
      }
      odds.expected_final_balance += balance * probability;
    };
    // Each band's next state, merged by its final balance's cents.
    std::vector<std::int64_t> next(bands.size());
    std::vector<std::int64_t> stakes_cents(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
      next[b] = bands[b].first;
      for (int counter = 1; counter <= bands[b].levels; ++counter) {
        stakes_cents[b] += cents_or_refusal(rules_.stake(counter));
      }
    }
    const auto end_cents = [&](std::size_t b) {
      return lattice_.cents(next[b] + lowest_) - stakes_cents[b];
    };
    for (;;) {
      std::optional<std::size_t> lowest_band;
      for (std::size_t b = 0; b < bands.size(); ++b) {
        if (next[b] <= bands[b].last &&
            (!lowest_band || end_cents(b) < end_cents(*lowest_band))) {
          lowest_band = b;
        }
      }
      if (!lowest_band) {
        break;
      }
      const StateBand& band = bands[*lowest_band];
      const std::int64_t slot = next[*lowest_band]++;
      append(amount_of(lattice_.cents(slot + lowest_) - stakes_cents[*lowest_band]),
             scaled(band.ending, ends_[static_cast<std::size_t>(slot)]));
    }
    for (const FinalBalance& entry : goals_) {
      append(entry.balance, scaled(Ending::goal, entry.probability));
    }
    return odds;
  }

 private:
  static constexpr std::size_t goal = static_cast<std::size_t>(Ending::goal);
  static constexpr std::size_t stop_loss = static_cast<std::size_t>(Ending::stop_loss);
  static constexpr std::size_t table_limit = static_cast<std::size_t>(Ending::table_limit);

  // By ending: its probability. Each is a product of factors in [0, 1], so none exceeds 1.
  std::array<double, 3> scaled_totals(std::optional<double> p_goal) const {
    const double others = totals_[stop_loss] + totals_[table_limit];
    if (p_goal && others > 0) {
      const double goal_share = totals_[goal] > 0 ? std::clamp(*p_goal, 0.0, 1.0) : 0.0;
      return {goal_share, (1.0 - goal_share) * (totals_[stop_loss] / others),
              (1.0 - goal_share) * (totals_[table_limit] / others)};
    }
    const double total = totals_[goal] + others;
    return {totals_[goal] / total, totals_[stop_loss] / total, totals_[table_limit] / total};
  }

  const RunRules& rules_;
  BalanceLattice lattice_;
  std::int64_t lowest_;
  std::vector<double>& ends_;
  std::array<double, 3> totals_{};  // by ending, as the visits give them
  std::vector<FinalBalance> goals_;
  double expected_spins_ = 0;
};

// The smallest index where a monotone condition holds, searched from a close guess.
template <class Condition>
std::int64_t first_index(Condition holds, std::int64_t guess) {
  while (!holds(guess)) {
    ++guess;
  }
  while (holds(guess - 1)) {
    --guess;
  }
  return guess;
}

// The lattice index nearest to `amount`, clamped far inside the integer range.
std::int64_t index_near(const BalanceLattice& lattice, double start, double amount) {
  const double steps = (amount - start) * 100.0 / static_cast<double>(lattice.step_cents());
  return static_cast<std::int64_t>(std::llround(std::clamp(steps, -1e15, 1e15)));
}

// Where a walk's wins after losses land: at or below the state their cycle began at (stakes
// growing by up to 11), or above it.
enum class Side { below, above };

[[noreturn]] void refuse_uneven_cycle(const RunRules& rules, const BalanceLattice& lattice,
                                      int counter, double from, double to,
                                      Side side = Side::below) {
  throw UnsolvableSettings(
      "base unit " + number_text(rules.base_unit()) + ": after rounding, a win at level " +
      std::to_string(counter) + " from the level-1 balance " + number_text(from) + " ends at " +
      number_text(to) + ", not a whole number of level-1 win steps (" +
      number_text(amount_of(lattice.step_cents())) + ") " +
      (side == Side::above ? "above" : "below") +
      " it; the exact solver needs such steps, which whole-cent base units give");
}

// Level-1 states [lowest, top): the stake of level 1 fits and the goal is not reached.
// Below lowest a run stops at the stop-loss, from top on it has reached the goal.
struct LiveStates {
  std::int64_t lowest;
  std::int64_t top;
  std::int64_t count() const { return top - lowest; }
};

// [L]: P(the first L spins of a cycle lose).
std::array<double, top_level + 1> all_lost_chances() {
  std::array<double, top_level + 1> all_lost{1.0};
  for (std::size_t losses = 1; losses < all_lost.size(); ++losses) {
    all_lost[losses] = all_lost[losses - 1] * loss_chance;
  }
  return all_lost;
}

// [L]: how many states a win after L losses carries the walk from the state its cycle began
// at, down (Side::below) or up. Measured from the highest live state, whose streaks run
// longest: a higher balance passes the stop-loss test at every level a lower one passes.
// Below, [0] is left 0: a win at level 1 climbs the lattice's one step.
std::vector<std::int64_t> measure_win_steps(const RunRules& rules, const BalanceLattice& lattice,
                                            const LiveStates& live, Side side) {
  const std::int64_t highest = live.top - 1;
  const double from = lattice.balance(highest);
  const Cycle cycle = play_cycle(rules, from);
  std::vector<std::int64_t> steps(static_cast<std::size_t>(cycle.levels), 0);
  for (int losses = side == Side::below ? 1 : 0; losses < cycle.levels; ++losses) {
    const double to = cycle.win_balances[static_cast<std::size_t>(losses)];
    const auto landing = lattice.index_of(to);
    if (!landing || (*landing > highest) != (side == Side::above)) {
      refuse_uneven_cycle(rules, lattice, losses + 1, from, to, side);
    }
    steps[static_cast<std::size_t>(losses)] =
        side == Side::above ? *landing - highest : highest - *landing;
  }
  return steps;
}

LiveStates find_live_states(const RunRules& rules, const BalanceLattice& lattice) {
  const double start = rules.start_balance();
  const auto ending_at = [&](std::int64_t index) {
    return rules.ending(lattice.balance(index), 1);
  };
  const std::int64_t top = first_index(
      [&](std::int64_t index) { return ending_at(index) == Ending::goal; },
      std::max<std::int64_t>(1, index_near(lattice, start, rules.target())));
  const std::int64_t lowest = first_index(
      [&](std::int64_t index) { return ending_at(index) != Ending::stop_loss; },
      std::min<std::int64_t>(0, index_near(lattice, start, rules.floor() + rules.stake(1))));
  return {lowest, top};
}

using Join = DiscountedSum (*)(DiscountedSum, DiscountedSum);
using Window = SlidingFold<DiscountedSum, Join>;

DiscountedSum join_upwards(DiscountedSum older, DiscountedSum newer) {
  return DiscountedSum::join(older, newer);
}
DiscountedSum join_downwards(DiscountedSum older, DiscountedSum newer) {
  return DiscountedSum::join(newer, older);
}

// A win after `losses` losses lands `drop` states below the state its cycle began at, never
// below the live states (the stake of that level fitted above the floor, so the balance the
// win leaves does too). The window holds the states from the landing up to the start.
struct DropWindow {
  int losses;
  std::int64_t drop;
  Window window;
};

// P(the run reaches state n) for n from the start up is a product of climb chances, kept
// at every `reach_block`-th state and multiplied out again, block by block, in the same
// order: 1/8 of a double per state in place of one.
constexpr std::int64_t reach_block = 64;

// A band's passages have settled into an endless band's where one dips below the band
// before it climbs with at most this chance: a passage that does not dip is the same in both
// (the same cycles all the way), so the run length's generating function of each differs
// by at most twice that, whatever its argument.
constexpr double settled_dip = 1e-16;

// The chances that a passage from a state of a band up one state first dips below the
// band, state by state up the band: as the climb chances, over the band's states alone,
// where a landing below the band is a dip. The chance falls off from the band's lowest
// state on; once it is below settled_dip it stays there.
class BandDips {
 public:
  BandDips(const std::vector<std::int64_t>& drops, int levels) {
    for (std::size_t losses = 1; losses < drops.size() && losses < static_cast<std::size_t>(levels);
         ++losses) {
      drops_.push_back({static_cast<int>(losses), drops[losses],
                        Window(DiscountedSum{}, join_downwards)});
    }
  }

  // The dip chance of the band's state `offset` states above its lowest, the states below
  // done before.
  double next(std::int64_t offset) {
    double denominator = 1.0;
    double dips = 0;
    for (const DropWindow& drop : drops_) {
      const double weight = std::pow(loss_chance, drop.losses) * win_chance;
      if (drop.drop == 0) {
        denominator -= weight;
      } else if (offset < drop.drop) {
        dips += weight;  // lands below the band
      } else {
        const DiscountedSum back = drop.window.fold();  // the passages back up
        denominator -= weight * back.product;
        dips += weight * back.sum;
      }
    }
    const DiscountedSum passage{dips / denominator, win_chance / denominator};
    for (DropWindow& drop : drops_) {
      if (drop.drop > 0) {
        drop.window.push(passage);
        if (static_cast<std::int64_t>(drop.window.size()) > drop.drop) {
          drop.window.pop();
        }
      }
    }
    return passage.sum;
  }

 private:
  std::vector<DropWindow> drops_;  // for the band's wins after 1 .. levels - 1 losses
};

class LevelOneWalk {
 public:
  LevelOneWalk(const RunRules& rules, BalanceLattice lattice, LiveStates live,
               const CancelCheck& cancel_check)
      : rules_(rules), lattice_(lattice), live_(live), cancel_check_(cancel_check),
        pacer_(cancel_check, states_between_cancel_checks), all_lost_(all_lost_chances()),
        drops_(measure_win_steps(rules, lattice, live, Side::below)) {}

  Odds solve(RunLengthBudget run_length) {
    climb();
    Odds odds = visit(own_summit(), denominators_, FinalBalances::listed);
    std::vector<double>().swap(denominators_);
    const WalkShape walk = shape();
    if (within(run_length, walk, odds.expected_spins)) {
      odds.spins_quantiles =
          spins_quantiles(walk, win_chance, loss_chance, odds.expected_spins, cancel_check_);
    }
    return odds;
  }

  WalkShape shape_alone() {
    climb();
    return shape();
  }

  // The walk's odds as solve() gives them for each goal whose top is at most the climb's,
  // with the rules of that goal, sharing the climb: one ends array serves every visit.
  std::vector<OddsSummary> summaries(const std::vector<std::pair<const RunRules*, std::int64_t>>&
                                         goals) {
    climb();
    std::vector<double> ends(denominators_.size());
    std::vector<OddsSummary> summaries;
    for (const auto& [rules, top] : goals) {
      const Odds odds = visit(summit(*rules, top), ends, FinalBalances::summed);
      summaries.push_back({odds.p_goal, odds.p_stop_loss, odds.p_table_limit, odds.expected_spins,
                           odds.expected_final_balance});
    }
    return summaries;
  }

 private:
  std::size_t slot(std::int64_t index) const {
    return static_cast<std::size_t>(index - live_.lowest);
  }
  double climb_chance(std::int64_t index) const { return win_chance / denominators_[slot(index)]; }
  // P(the first `losses` spins of a cycle lose), and P(they lose and the next one wins)
  double all_lost(int losses) const { return all_lost_[static_cast<std::size_t>(losses)]; }
  double win_after(int losses) const { return all_lost(losses) * win_chance; }

  // The cycle from a live state, checked against the lattice: a win at level 1 climbs one
  // state, a win after L losses drops drops_[L] states.
  Cycle checked_cycle(std::int64_t index) const {
    const double from = lattice_.balance(index);
    const Cycle cycle = play_cycle(rules_, from);
    for (int losses = 0; losses < cycle.levels; ++losses) {
      const double to = cycle.win_balances[static_cast<std::size_t>(losses)];
      const std::int64_t expected =
          losses == 0 ? index + 1 : index - drops_.at(static_cast<std::size_t>(losses));
      if (lattice_.index_of(to) != expected || expected < live_.lowest) {
        refuse_uneven_cycle(rules_, lattice_, losses + 1, from, to);
      }
    }
    return cycle;
  }

  std::vector<std::int64_t> win_moves() const {
    std::vector<std::int64_t> moves(drops_.size(), 1);
    for (std::size_t losses = 1; losses < drops_.size(); ++losses) {
      moves[losses] = -drops_[losses];
    }
    return moves;
  }

  WalkShape shape() const {
    return walk_shape(-live_.lowest, live_.count(), win_moves(), bands_);
  }

  static std::vector<DropWindow> make_windows(const std::vector<std::int64_t>& drops,
                                              Join join) {
    std::vector<DropWindow> windows;
    for (std::size_t losses = 1; losses < drops.size(); ++losses) {
      if (drops[losses] > 0) {
        windows.push_back({static_cast<int>(losses), drops[losses],
                           Window(DiscountedSum{}, join)});
      }
    }
    return windows;
  }

  // Bottom-up: g_n = P(climb from n to n + 1) = win / D_n, where
  // D_n = 1 - sum over wins after L >= 1 losses of P(that cycle) * P(climb back to n).
  // Climbing back from n - drop multiplies the g of the states in between, which the
  // window of that drop holds.
  void climb() {
    denominators_.resize(slot(live_.top));
    std::vector<DropWindow> windows = make_windows(drops_, join_upwards);
    std::optional<BandDips> dips;  // of the band, until it has settled
    double reach = 1.0;
    for (std::int64_t index = live_.lowest; index < live_.top; ++index) {
      pacer_.advance(1);
      const Cycle cycle = checked_cycle(index);
      const auto state_slot = static_cast<std::int64_t>(slot(index));
      const std::size_t bands_before = bands_.size();
      extend_bands(bands_, state_slot, cycle);
      StateBand& band = bands_.back();
      if (bands_.size() != bands_before) {
        band.settled_from = std::numeric_limits<std::int64_t>::max();  // until it settles
        dips.emplace(drops_, cycle.levels);
      }
      if (dips && dips->next(state_slot - band.first) <= settled_dip) {
        band.settled_from = state_slot;
        dips.reset();
      }
      double denominator = 1.0;
      for (int losses = 1; losses < cycle.levels; ++losses) {
        if (drops_[static_cast<std::size_t>(losses)] == 0) {
          denominator -= win_after(losses);
        }
      }
      for (const DropWindow& drop_window : windows) {
        if (drop_window.losses < cycle.levels) {
          denominator -= win_after(drop_window.losses) * drop_window.window.fold().product;
        }
      }
      denominators_[slot(index)] = denominator;
      const double climb = win_chance / denominator;
      if (index >= 0) {
        if (index % reach_block == 0) {
          reach_checkpoints_.push_back(reach);
        }
        reach *= climb;
      }
      for (DropWindow& drop_window : windows) {
        drop_window.window.push({0.0, climb});
        if (static_cast<std::int64_t>(drop_window.window.size()) > drop_window.drop) {
          drop_window.window.pop();
        }
      }
    }
    for (StateBand& band : bands_) {
      band.settled_from = std::min(band.settled_from, band.last + 1);
    }
    // Only climbs at level 1 reach the top: P(goal) is the climb chances' product.
    p_goal_ = reach;
  }

  // A top the visit goes down from: the climb's own, or one below it for a lower goal,
  // with what the walk up to it has (its drops, P(goal), its bands).
  struct Summit {
    std::int64_t top;
    std::vector<std::int64_t> drops;
    double p_goal;
    std::vector<StateBand> bands;
  };

  Summit own_summit() const { return {live_.top, drops_, p_goal_, bands_}; }

  // The walk of `rules` (another goal) up to its top, at most the climb's: its states'
  // cycles are the climb's, and P(goal) the same product of climb chances.
  Summit summit(const RunRules& rules, std::int64_t top) const {
    Summit lower{top, measure_win_steps(rules, lattice_, {live_.lowest, top}, Side::below), 1.0,
                 {}};
    const auto last = static_cast<std::int64_t>(slot(top)) - 1;
    for (const StateBand& band : bands_) {
      if (band.first <= last) {
        lower.bands.push_back(band);
        lower.bands.back().last = std::min(band.last, last);
      }
    }
    lower.p_goal = reach_checkpoints_[static_cast<std::size_t>(top / reach_block)];
    for (std::int64_t state = top / reach_block * reach_block; state < top; ++state) {
      lower.p_goal *= climb_chance(state);
    }
    return lower;
  }

  // Top-down: the expected visits v_j = (reach_j + sum over states n above j of
  // v_n * P(a cycle from n lands at or below j and climbs back to j)) / D_j, then each
  // visit's absorbed share and spins, the lost streak's into `ends`, which may be the
  // climb's D: a state's D is not read again once the state is done.
  Odds visit(const Summit& summit, std::vector<double>& ends, FinalBalances final_balances) {
    const std::int64_t top = summit.top;
    std::vector<DropWindow> windows = make_windows(summit.drops, join_downwards);
    const auto link = [&](std::int64_t index) {
      return index > live_.lowest ? climb_chance(index - 1) : 0.0;
    };
    for (DropWindow& drop_window : windows) {
      const std::int64_t lowest = std::max(live_.lowest, top - drop_window.drop);
      for (std::int64_t index = top - 1; index >= lowest; --index) {
        drop_window.window.push({0.0, link(index)});
      }
    }
    std::array<double, reach_block> reach{};  // of the block being visited
    Outcomes outcomes(rules_, lattice_, live_.lowest, ends);
    auto band = summit.bands.rbegin();
    double cycle_spins = 0;  // the expected spins of a cycle in the band
    for (std::int64_t index = top - 1; index >= live_.lowest; --index) {
      pacer_.advance(1);
      const std::int64_t state_slot = static_cast<std::int64_t>(slot(index));
      if (band->first > state_slot || index + 1 == top) {
        if (band->first > state_slot) {
          ++band;
        }
        cycle_spins = 0;
        for (int losses = 0; losses < band->levels; ++losses) {
          cycle_spins += all_lost(losses);
        }
      }
      if (index >= 0 && (index + 1 == top || (index + 1) % reach_block == 0)) {
        const std::int64_t block_first = index / reach_block * reach_block;
        double product = reach_checkpoints_[static_cast<std::size_t>(index / reach_block)];
        for (std::int64_t state = block_first; state <= index; ++state) {
          reach[static_cast<std::size_t>(state - block_first)] = product;
          product *= climb_chance(state);
        }
      }
      double inflow = index >= 0 ? reach[static_cast<std::size_t>(index % reach_block)] : 0.0;
      for (const DropWindow& drop_window : windows) {
        inflow += drop_window.window.fold().sum;
      }
      const double visits = inflow / denominators_[slot(index)];
      outcomes.add_spins(visits * cycle_spins);
      const double ended = visits * all_lost(band->levels);
      outcomes.add_total(band->ending, ended);
      if (index + 1 == top) {
        outcomes.add_total(Ending::goal, visits * win_chance);
        outcomes.add_goal_balance(lattice_.balance(top), visits * win_chance);
      }
      for (DropWindow& drop_window : windows) {
        drop_window.window.pop();
        const std::int64_t landing = index - drop_window.drop;
        if (landing >= live_.lowest) {
          const double share =
              drop_window.losses < band->levels ? visits * win_after(drop_window.losses) : 0.0;
          drop_window.window.push({share, link(landing)});
        }
      }
      ends[slot(index)] = ended;
    }
    return std::move(outcomes).finish(summit.bands, summit.p_goal, final_balances);
  }

  const RunRules& rules_;
  BalanceLattice lattice_;
  LiveStates live_;
  const CancelCheck& cancel_check_;
  CancelCheckPacer pacer_;
  double p_goal_ = 0;  // P(the run climbs from the start to the top), from climb()
  std::array<double, top_level + 1> all_lost_;
  std::vector<std::int64_t> drops_;  // [L]: states a win after L losses drops; [0] unused
  std::vector<double> denominators_;  // D_n per live state, then its lost streak's share
  std::vector<double> reach_checkpoints_;  // P(the run reaches state k * reach_block)
  std::vector<StateBand> bands_;
};

// Stakes growing by 12 or more win back more than the streak lost: every win moves the walk
// up, by rises_[L] states after L losses, and only the end of a run takes it down. The
// states are visited in rising order, each one's expected visits complete once every state
// below has passed its share on; a state's slot then takes the runs that end in its lost
// streak.
class RisingWalk {
 public:
  RisingWalk(const RunRules& rules, BalanceLattice lattice, LiveStates live,
             const CancelCheck& cancel_check)
      : rules_(rules), lattice_(lattice), live_(live), cancel_check_(cancel_check),
        all_lost_(all_lost_chances()),
        rises_(measure_win_steps(rules, lattice, live, Side::above)) {}

  Odds solve(RunLengthBudget run_length) {
    // Below the start nothing is ever reached: the walk begins at state 0.
    const auto states = static_cast<std::size_t>(live_.top);
    std::vector<double> visits(states, 0.0);
    std::vector<double> goals(static_cast<std::size_t>(
                                  *std::max_element(rises_.begin(), rises_.end())),
                              0.0);  // by landing - top
    std::vector<StateBand> bands;
    visits[0] = 1.0;
    Outcomes outcomes(rules_, lattice_, 0, visits);
    CancelCheckPacer pacer(cancel_check_, states_between_cancel_checks);
    for (std::int64_t index = 0; index < live_.top; ++index) {
      pacer.advance(1);
      const Cycle cycle = checked_cycle(index);
      extend_bands(bands, index, cycle);
      const auto slot = static_cast<std::size_t>(index);
      const double visit = visits[slot];
      double spins = 0;
      for (int losses = 0; losses < cycle.levels; ++losses) {
        spins += all_lost(losses);
        const double share = visit * all_lost(losses) * win_chance;
        const std::int64_t landing = index + rises_[static_cast<std::size_t>(losses)];
        if (landing < live_.top) {
          visits[static_cast<std::size_t>(landing)] += share;
        } else {
          outcomes.add_total(Ending::goal, share);
          goals[static_cast<std::size_t>(landing - live_.top)] += share;
        }
      }
      outcomes.add_spins(visit * spins);
      const double ended = visit * all_lost(cycle.levels);
      outcomes.add_total(cycle.ending, ended);
      visits[slot] = ended;
    }
    for (std::size_t above = 0; above < goals.size(); ++above) {
      if (goals[above] > 0) {
        outcomes.add_goal_balance(
            lattice_.balance(live_.top + static_cast<std::int64_t>(above)), goals[above]);
      }
    }
    Odds odds = std::move(outcomes).finish(bands);
    std::vector<double>().swap(visits);
    const WalkShape walk = shape(bands);
    if (within(run_length, walk, odds.expected_spins)) {
      odds.spins_quantiles =
          spins_quantiles(walk, win_chance, loss_chance, odds.expected_spins, cancel_check_);
    }
    return odds;
  }

  WalkShape shape_alone() const {
    std::vector<StateBand> bands;
    for (std::int64_t index = 0; index < live_.top; ++index) {
      extend_bands(bands, index, checked_cycle(index));
    }
    return shape(bands);
  }

 private:
  double all_lost(int losses) const { return all_lost_[static_cast<std::size_t>(losses)]; }

  WalkShape shape(const std::vector<StateBand>& bands) const {
    return walk_shape(0, live_.top, rises_, bands);
  }

  Cycle checked_cycle(std::int64_t index) const {
    const double from = lattice_.balance(index);
    const Cycle cycle = play_cycle(rules_, from);
    for (int losses = 0; losses < cycle.levels; ++losses) {
      const double to = cycle.win_balances[static_cast<std::size_t>(losses)];
      if (lattice_.index_of(to) != index + rises_.at(static_cast<std::size_t>(losses))) {
        refuse_uneven_cycle(rules_, lattice_, losses + 1, from, to, Side::above);
      }
    }
    return cycle;
  }

  const RunRules& rules_;
  BalanceLattice lattice_;
  LiveStates live_;
  const CancelCheck& cancel_check_;
  std::array<double, top_level + 1> all_lost_;
  std::vector<std::int64_t> rises_;  // [L]: states a win after L losses climbs, at least 1
};

Odds settled_at_start(Ending ending, double balance, RunLengthBudget run_length) {
  Odds odds;
  (ending == Ending::goal        ? odds.p_goal
   : ending == Ending::stop_loss ? odds.p_stop_loss
                                 : odds.p_table_limit) = 1.0;
  odds.expected_final_balance = balance;
  odds.final_balances.push_back({balance, 1.0});
  if (run_length.steps > 0 || run_length.steps_per_state > 0 || run_length.refuse_beyond) {
    odds.spins_quantiles.emplace();  // every run ends before its first spin
  }
  return odds;
}

}  // namespace

namespace {

// Calls settled(ending, balance) for settings whose runs end before the first spin, else
// walked(walk) with the LevelOneWalk or the RisingWalk of the settings.
template <class Settled, class Walked>
auto with_walk(const OddsSettings& settings, const CancelCheck& cancel_check, Settled settled,
               Walked walked) {
  check_settings(settings);
  const RunRules rules(settings);
  const double start = rules.start_balance();
  if (const auto ending = rules.ending(start, 1)) {
    return settled(*ending, start);
  }
  const std::int64_t start_cents = cents_or_refusal(start);
  const double after_first_win = rules.after_win(rules.after_stake(start, 1), 1);
  const std::int64_t step = cents_or_refusal(after_first_win) - start_cents;
  if (step <= 0) {
    throw UnsolvableSettings("base unit " + number_text(settings.base_unit) +
                             ": after rounding, a win at level 1 does not raise the balance");
  }
  const BalanceLattice lattice(start_cents, step);
  const LiveStates live = find_live_states(rules, lattice);
  if (live.count() > max_states) {
    throw UnsolvableSettings("the goal and the stop-loss span " + std::to_string(live.count()) +
                             " steps of " + number_text(amount_of(step)) +
                             "; the exact solver models at most " + std::to_string(max_states));
  }
  // A win nets one street's stake over the total staked, so after k losses it ends at
  // m**k - covered_streets * (m**k - 1) / (m - 1) base units from where the streak began:
  // at or below it exactly while the multiplier m is at most covered_streets.
  static_assert(core::street_payout + 1 - core::covered_streets == 1);
  if (settings.multiplier <= core::covered_streets) {
    LevelOneWalk walk(rules, lattice, live, cancel_check);
    return walked(walk);
  }
  RisingWalk walk(rules, lattice, live, cancel_check);
  return walked(walk);
}

}  // namespace

Odds solve_odds(const OddsSettings& settings, RunLengthBudget run_length,
                const CancelCheck& cancel_check) {
  return with_walk(
      settings, cancel_check,
      [&](Ending ending, double balance) { return settled_at_start(ending, balance, run_length); },
      [&](auto& walk) { return walk.solve(run_length); });
}

std::vector<std::optional<OddsSummary>> solve_goals(const OddsSettings& settings,
                                                    const std::vector<double>& goals,
                                                    const CancelCheck& cancel_check) {
  std::vector<std::optional<OddsSummary>> summaries(goals.size());
  const auto summary = [](const Odds& odds) {
    return OddsSummary{odds.p_goal, odds.p_stop_loss, odds.p_table_limit, odds.expected_spins,
                       odds.expected_final_balance};
  };
  const auto one_by_one = [&](std::size_t index) {
    OddsSettings one = settings;
    one.goal = goals[index];
    try {
      summaries[index] = summary(solve_odds(one, no_run_length, cancel_check));
    } catch (const UnsolvableSettings&) {
      summaries[index].reset();
    }
  };
  // The goals that share a climb: those whose runs play at all, by the walk of the strategy's
  // own kind, within the states the solver models.
  std::vector<std::size_t> climbing;
  std::vector<RunRules> rules;
  std::vector<std::int64_t> tops;
  rules.reserve(goals.size());
  std::optional<BalanceLattice> lattice;
  std::int64_t lowest = 0;
  for (std::size_t index = 0; index < goals.size(); ++index) {
    OddsSettings one = settings;
    one.goal = goals[index];
    if (first_broken_setting(one) || settings.multiplier > core::covered_streets) {
      one_by_one(index);
      continue;
    }
    const RunRules& goal_rules = rules.emplace_back(one);
    const double start = goal_rules.start_balance();
    if (goal_rules.ending(start, 1)) {
      one_by_one(index);
      rules.pop_back();
      continue;
    }
    try {
      if (!lattice) {
        const std::int64_t start_cents = cents_or_refusal(start);
        const std::int64_t step =
            cents_or_refusal(goal_rules.after_win(goal_rules.after_stake(start, 1), 1)) -
            start_cents;
        if (step <= 0) {
          throw UnsolvableSettings("a win at level 1 does not raise the balance");
        }
        lattice.emplace(start_cents, step);
      }
      const LiveStates live = find_live_states(goal_rules, *lattice);
      if (live.count() > max_states) {
        throw UnsolvableSettings("too many states");
      }
      lowest = live.lowest;
      climbing.push_back(index);
      tops.push_back(live.top);
    } catch (const UnsolvableSettings&) {
      rules.pop_back();
      one_by_one(index);
    }
  }
  if (climbing.empty()) {
    return summaries;
  }
  const auto highest = static_cast<std::size_t>(
      std::max_element(tops.begin(), tops.end()) - tops.begin());
  try {
    LevelOneWalk walk(rules[highest], *lattice, {lowest, tops[highest]}, cancel_check);
    std::vector<std::pair<const RunRules*, std::int64_t>> visits;
    for (std::size_t goal = 0; goal < climbing.size(); ++goal) {
      visits.emplace_back(&rules[goal], tops[goal]);
    }
    const std::vector<OddsSummary> shared = walk.summaries(visits);
    for (std::size_t goal = 0; goal < climbing.size(); ++goal) {
      summaries[climbing[goal]] = shared[goal];
    }
  } catch (const UnsolvableSettings&) {
    // A cycle of the highest goal's states the lower goals never reach: each on its own.
    for (const std::size_t index : climbing) {
      one_by_one(index);
    }
  }
  return summaries;
}

std::optional<WalkShape> run_length_walk(const OddsSettings& settings) {
  return with_walk(
      settings, {}, [](Ending, double) { return std::optional<WalkShape>(); },
      [](auto& walk) { return std::optional<WalkShape>(walk.shape_alone()); });
}

}  // namespace varnel::odds
