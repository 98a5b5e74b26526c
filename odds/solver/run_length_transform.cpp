#include "odds/solver/run_length_transform.hpp"

#include "odds/solver/discounted_sum.hpp"
#include "odds/solver/sliding_fold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace varnel::odds {

namespace {

using Fold = BasicDiscountedSum<Complex>;

// A window over the states just below, oldest (lowest) first: its fold's sum is
// sum_k g_(n-d) ... g_(k-1) h_k, its product g_(n-d) ... g_(n-1).
Fold join_downwards(Fold older, Fold newer) { return Fold::join(newer, older); }
using Join = Fold (*)(Fold, Fold);
using Window = SlidingFold<Fold, Join>;

// a / b, without the library's care for infinities and overflow, which these values
// (each far from both) do not need.
Complex divided(Complex a, Complex b) {
  const double scale = 1.0 / std::norm(b);
  return {(a.real() * b.real() + a.imag() * b.imag()) * scale,
          (a.imag() * b.real() - a.real() * b.imag()) * scale};
}

// e^x, 0 where it would underflow (the library's underflow path is slow).
Complex exponential(Complex x) {
  if (x.real() < -745.0) {
    return 0.0;
  }
  return std::polar(std::exp(x.real()), x.imag());
}

// e^x - 1 without the loss of e^x - 1 near 0.
Complex expm1(Complex x) {
  const double half_sine = std::sin(0.5 * x.imag());
  return {std::expm1(x.real()) * std::cos(x.imag()) - 2.0 * half_sine * half_sine,
          std::exp(x.real()) * std::sin(x.imag())};
}

// log(g) without the loss of log near 1.
Complex logarithm(Complex g) {
  const Complex offset = g - 1.0;  // exact near 1
  const double norm_offset = 2.0 * offset.real() + std::norm(offset);  // |g|^2 - 1
  return {0.5 * std::log1p(norm_offset), std::arg(g)};
}

// Powers of one g: short ones by squaring, long ones through its logarithm.
class PowersOf {
 public:
  explicit PowersOf(Complex g) : g_(g), log_(g == 0.0 ? Complex{} : logarithm(g)) {}

  Complex base() const { return g_; }

  Complex operator()(std::int64_t exponent) const {
    if (g_ == 0.0) {
      return exponent == 0 ? 1.0 : 0.0;
    }
    if (exponent <= 64) {
      Complex power = 1.0;
      Complex square = g_;
      for (std::int64_t rest = exponent; rest > 0; rest >>= 1) {
        if ((rest & 1) != 0) {
          power *= square;
        }
        square *= square;
      }
      return power;
    }
    return exponential(static_cast<double>(exponent) * log_);
  }

  // 1 + g + ... + g^(count - 1), given g^count.
  Complex series(std::int64_t count, Complex power) const {
    if (count == 0) {
      return 0.0;
    }
    if (std::norm(1.0 - g_) >= 0.0625) {
      return divided(1.0 - power, 1.0 - g_);
    }
    return divided(expm1(static_cast<double>(count) * log_), expm1(log_));
  }

 private:
  Complex g_;
  Complex log_;
};

// The passage of an endless band of equal cycles: its fixed point g and h.
struct Passage {
  Complex climb;  // g
  Complex end;    // h
};

struct Step {
  int losses;          // L
  std::int64_t drop;   // states below the cycle's state it lands (a win that climbs: -1)
};

// The cycles of a band at z: the climbing wins' weight, the others by their drop.
struct BandCycles {
  Complex up{};
  Complex all_lost{};  // (loss z)^levels
  std::vector<std::pair<Complex, std::int64_t>> down;  // (a_L(z), drop)
};

BandCycles band_cycles(const std::vector<Step>& steps, int levels, double win_chance,
                       double loss_chance, Complex z) {
  BandCycles cycles;
  Complex all_lost = 1.0;  // (loss z)^L
  for (int losses = 0; losses < levels; ++losses) {
    const Complex weight = all_lost * (win_chance * z);  // a_L(z) = loss^L win z^(L+1)
    const Step& step = steps[static_cast<std::size_t>(losses)];
    if (step.drop < 0) {
      cycles.up += weight;
    } else {
      cycles.down.emplace_back(weight, step.drop);
    }
    all_lost *= loss_chance * z;
  }
  cycles.all_lost = all_lost;
  return cycles;
}

// g (1 - sum a_L g^d) - up and its derivative.
std::pair<Complex, Complex> climb_equation(const BandCycles& cycles, Complex g) {
  const PowersOf powers(g);
  Complex value = g - cycles.up;
  Complex slope = 1.0;
  for (const auto& [weight, drop] : cycles.down) {
    const Complex power = powers(drop);
    value -= weight * power * g;
    slope -= weight * static_cast<double>(drop + 1) * power;
  }
  return {value, slope};
}

// up / (1 - sum a_L g^d): a contraction of the disk |g| <= g(|z|) into itself, whose fixed
// point there is the passage's generating function.
Complex climb_map(const BandCycles& cycles, Complex g) {
  const PowersOf powers(g);
  Complex denominator = 1.0;
  for (const auto& [weight, drop] : cycles.down) {
    denominator -= weight * powers(drop);
  }
  return divided(cycles.up, denominator);
}

// |difference|^2 below which a state's passage is its endless band's: within 1e-13 of
// each of g and h, which are at most 1 in size.
constexpr double settled_difference = 1e-26;

// Newton's steps square the error: after a step this small the next would be a rounding.
bool last_step(Complex step, Complex g) { return std::norm(step) <= 1e-18 * std::norm(g); }

Complex newton_step(const BandCycles& cycles, Complex g) {
  const auto [value, slope] = climb_equation(cycles, g);
  return divided(value, slope);
}

Complex solve_climb(const BandCycles& cycles, std::optional<Complex> guess) {
  // From a guess near the fixed point Newton's steps settle in one or two.
  if (guess) {
    Complex g = *guess;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const Complex step = newton_step(cycles, g);
      g -= step;
      if (last_step(step, g)) {
        return g;
      }
    }
  }
  // Otherwise the map's iterates from `up` (below the fixed point for real z), then Newton.
  Complex g = cycles.up;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const Complex next = climb_map(cycles, g);
    const Complex step = next - g;
    g = next;
    if (std::norm(step) <= 1e-12 * std::norm(g)) {
      break;
    }
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    const Complex step = newton_step(cycles, g);
    g -= step;
    if (last_step(step, g)) {
      break;
    }
  }
  return g;
}

Passage endless_passage(const BandCycles& cycles, const PowersOf& powers) {
  Complex denominator = 1.0;
  Complex returns = 0.0;  // the runs that end before climbing back from a drop
  for (const auto& [weight, drop] : cycles.down) {
    const Complex power = powers(drop);
    denominator -= weight * power;
    returns += weight * powers.series(drop, power);
  }
  // h D = (loss z)^levels + h sum a_L (1 + g + ... + g^(d-1))
  return {powers.base(), divided(cycles.all_lost, denominator - returns)};
}

std::vector<Step> steps_of(const WalkShape& walk) {
  std::vector<Step> steps;
  for (std::size_t losses = 0; losses < walk.win_moves.size(); ++losses) {
    const std::int64_t move = walk.win_moves[losses];
    steps.push_back({static_cast<int>(losses), move > 0 ? -1 : -move});
  }
  return steps;
}

}  // namespace

struct RunLengthTransform::Plan {
  struct Segment {
    std::size_t band;
    std::int64_t first;
    std::int64_t end;  // one past the last
    bool one_by_one;
    bool feeds_windows;  // a later segment evaluated one by one reads its states
  };

  double win_chance;
  double loss_chance;
  std::int64_t start;
  std::vector<Step> steps;
  std::vector<LevelBand> bands;
  std::vector<Segment> segments;
  // Per band, the fixed points' g at the last two calls: successive calls at z on a circle
  // take the next one on the line through them.
  std::vector<std::array<std::optional<Complex>, 2>> last_climbs;
  std::vector<Window> windows;                     // per step that drops, in step order
  std::vector<std::size_t> window_of;              // [L]: its window, for steps that drop
  std::int64_t longest_drop = 0;
  std::vector<std::int64_t> longest_band_drop;     // per band
  std::vector<Complex> weights;                    // [L]: a_L(z) of the current call
  std::int64_t states_evaluated = 0;
  std::int64_t bands_solved = 0;
  bool settles = true;  // whether bands settle at all
};

RunLengthTransform::~RunLengthTransform() = default;

RunLengthTransform::RunLengthTransform(const WalkShape& walk, double win_chance,
                                       double loss_chance, bool every_state)
    : plan_(std::make_unique<Plan>()) {
  Plan& plan = *plan_;
  plan.settles = !every_state;
  plan.win_chance = win_chance;
  plan.loss_chance = loss_chance;
  plan.start = walk.start;
  plan.steps = steps_of(walk);
  plan.bands = walk.bands;
  plan.last_climbs.resize(walk.bands.size());
  plan.window_of.assign(plan.steps.size(), 0);
  plan.weights.resize(plan.steps.size());
  for (const Step& step : plan.steps) {
    plan.longest_drop = std::max(plan.longest_drop, step.drop);
    if (step.drop > 0) {
      plan.window_of[static_cast<std::size_t>(step.losses)] = plan.windows.size();
      plan.windows.emplace_back(Fold{}, join_downwards);
    }
  }
  const auto longest_drop = [&](int levels) {
    std::int64_t longest = 0;
    for (int losses = 0; losses < levels; ++losses) {
      longest = std::max(longest, plan.steps[static_cast<std::size_t>(losses)].drop);
    }
    return longest;
  };
  const std::size_t count = walk.bands.size();
  // [b]: the states of band b evaluated one by one: those below its settling point.
  std::vector<std::int64_t> head_end(count);
  std::vector<bool> needed(count, false);
  for (std::size_t b = 0; b < count; ++b) {
    const LevelBand& band = walk.bands[b];
    head_end[b] = every_state ? band.last + 1 : std::clamp(band.settled_from, band.first,
                                                           band.last + 1);
    needed[b] = head_end[b] > std::max(band.first, walk.start);
  }
  // A band evaluated one by one reads the states just below it.
  for (std::size_t b = count; b-- > 0;) {
    if (!needed[b]) {
      continue;
    }
    const std::int64_t reach = walk.bands[b].first - longest_drop(walk.bands[b].levels);
    for (std::size_t below = 0; below < b; ++below) {
      if (walk.bands[below].first < head_end[below] && head_end[below] > reach) {
        needed[below] = true;
      }
    }
  }
  // From the start, or below it where the lowest band evaluated one by one reads states.
  std::int64_t from = walk.start;
  for (std::size_t b = 0; b < count; ++b) {
    if (needed[b]) {
      from = std::clamp<std::int64_t>(walk.bands[b].first - plan.longest_drop, 0, from);
      break;
    }
  }
  for (std::size_t b = 0; b < count; ++b) {
    const LevelBand& band = walk.bands[b];
    const std::int64_t first = std::max(band.first, from);
    const std::int64_t split = std::max(first, head_end[b]);
    if (first < split) {
      plan.segments.push_back({b, first, split, needed[b], false});
    }
    if (split <= band.last) {
      plan.segments.push_back({b, split, band.last + 1, false, false});
    }
  }
  bool later_one_by_one = false;
  for (auto segment = plan.segments.rbegin(); segment != plan.segments.rend(); ++segment) {
    segment->feeds_windows = later_one_by_one;
    later_one_by_one = later_one_by_one || segment->one_by_one;
  }
  for (const LevelBand& band : walk.bands) {
    plan.longest_band_drop.push_back(longest_drop(band.levels));
  }
  std::vector<bool> solved(count, false);
  for (const Plan::Segment& segment : plan.segments) {
    if (segment.one_by_one) {
      plan.states_evaluated += segment.end - segment.first;
    } else if (!solved[segment.band]) {
      solved[segment.band] = true;
      ++plan.bands_solved;
    }
  }
}

std::int64_t RunLengthTransform::states_evaluated() const { return plan_->states_evaluated; }
std::int64_t RunLengthTransform::bands_solved() const { return plan_->bands_solved; }

Complex RunLengthTransform::at(Complex z) {
  Plan& plan = *plan_;
  const std::size_t step_count = plan.steps.size();
  std::vector<Complex>& weights = plan.weights;  // [L]: a_L(z)
  Complex weight = plan.win_chance * z;
  for (std::size_t losses = 0; losses < step_count; ++losses) {
    weights[losses] = weight;
    weight *= plan.loss_chance * z;
  }
  for (Window& window : plan.windows) {
    window = Window(Fold{}, join_downwards);
  }
  const auto push = [&](Fold element) {
    for (std::size_t losses = 0; losses < step_count; ++losses) {
      const std::int64_t drop = plan.steps[losses].drop;
      if (drop > 0) {
        Window& window = plan.windows[plan.window_of[losses]];
        window.push(element);
        if (static_cast<std::int64_t>(window.size()) > drop) {
          window.pop();
        }
      }
    }
  };
  Fold fold;  // over the states from the start up to those done
  const auto add = [&](Fold stretch) {
    fold = Fold{fold.sum + fold.product * stretch.sum, fold.product * stretch.product};
  };
  std::optional<std::size_t> passage_band;
  Passage passage{};
  PowersOf powers(0.0);  // of the passage's g
  const auto endless = [&](std::size_t band, const BandCycles& cycles) {
    if (passage_band != band) {
      auto& [older, newer] = plan.last_climbs[band];
      const std::optional<Complex> guess =
          older && newer ? std::optional<Complex>(2.0 * *newer - *older) : newer;
      powers = PowersOf(solve_climb(cycles, guess));
      passage = endless_passage(cycles, powers);
      older = newer;
      newer = passage.climb;
      passage_band = band;
    }
  };
  // The states first .. end - 1 of a band whose passages are its endless band's.
  const auto settled = [&](std::int64_t first, std::int64_t end, bool feeds_windows) {
    const std::int64_t from = std::max(first, plan.start);
    if (from < end) {
      const std::int64_t length = end - from;
      const Complex power = powers(length);
      add(Fold{passage.end * powers.series(length, power), power});
    }
    if (feeds_windows) {
      const std::int64_t pushes = std::min(end - first, plan.longest_drop);
      for (std::int64_t count = 0; count < pushes; ++count) {
        push(Fold{passage.end, passage.climb});
      }
    }
  };
  for (const Plan::Segment& segment : plan.segments) {
    const LevelBand& band = plan.bands[segment.band];
    const BandCycles cycles =
        band_cycles(plan.steps, band.levels, plan.win_chance, plan.loss_chance, z);
    endless(segment.band, cycles);
    if (!segment.one_by_one) {
      settled(segment.first, segment.end, segment.feeds_windows);
      continue;
    }
    // States one by one until the band has settled at this z, which far from z = 1, where
    // the drops' windows weigh little, comes long before it does at z = 1.
    const std::int64_t band_drop = plan.longest_band_drop[segment.band];
    std::int64_t agreeing = 0;  // the last states whose passage was the endless band's
    for (std::int64_t state = segment.first; state < segment.end; ++state) {
      Complex denominator = 1.0;
      Complex ended = cycles.all_lost;
      for (std::size_t losses = 0; losses < static_cast<std::size_t>(band.levels); ++losses) {
        const std::int64_t drop = plan.steps[losses].drop;
        if (drop == 0) {
          denominator -= weights[losses];
        } else if (drop > 0) {
          const Fold below = plan.windows[plan.window_of[losses]].fold();
          denominator -= weights[losses] * below.product;
          ended += weights[losses] * below.sum;
        }
      }
      const Fold element{divided(ended, denominator), divided(cycles.up, denominator)};
      push(element);
      if (state >= plan.start) {
        add(element);
      }
      const bool agrees = std::norm(element.sum - passage.end) <= settled_difference &&
                          std::norm(element.product - passage.climb) <= settled_difference;
      agreeing = agrees ? agreeing + 1 : 0;
      // Then every window of the band holds the endless band's passages.
      if (plan.settles && agreeing > band_drop) {
        settled(state + 1, segment.end, segment.feeds_windows);
        break;
      }
    }
  }
  return fold.sum + fold.product;
}

}  // namespace varnel::odds
