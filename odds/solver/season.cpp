#include "odds/solver/season.hpp"

#include "core/cents.hpp"
#include "core/run_amounts.hpp"
#include "odds/solver/fourier.hpp"
#include "odds/solver/number_text.hpp"
#include "odds/solver/setting_rules.hpp"
#include "odds/solver/unsolvable.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

namespace varnel::odds {

namespace {

// Some milliseconds of pairs of bankroll and profit.
constexpr std::int64_t pairs_between_cancel_checks = std::int64_t{1} << 24;

// What the two ways cost, in pairs of bankroll and profit: a transform of length M about
// 60 (M / 65536) log2(M) / 16 of them per entry, measured here.
constexpr double pairs_per_transform_entry = 60.0 / 16.0;

// A profit this large goes by pairs in a transform too: the roundings of a transform are
// those of its largest terms.
constexpr double large_profit = 1e-2;
constexpr std::size_t most_large_profits = 16;

// A transform's roundings stay within this many of its length's logarithm times the
// norms of its two sequences (each a few roundings per level); results below that are
// roundings of zero.
constexpr double transform_roundings = 16.0;

// A distribution over the bankrolls start + unit * k cents: mass[i] at k = first + i.
struct Spread {
  std::int64_t first = 0;
  std::vector<double> mass;

  std::int64_t end() const { return first + static_cast<std::int64_t>(mass.size()); }
  double at(std::int64_t k) const {
    return k >= first && k < end() ? mass[static_cast<std::size_t>(k - first)] : 0.0;
  }
};

// At each end of a session's bankroll, the bankrolls that together hold at most this
// much are left out: far less than the error the season allows, and the tails of the
// bankroll reach thousands of amounts beyond where anything but roundings is left.
constexpr double negligible_tail = 1e-20;

// Seasons still playing that together hold at most this much are left out: their sessions
// would cost as much as the others' for a share that no result would show.
constexpr double negligible_playing = 1e-17;

// Drops the ends holding at most `tail` each.
void trim(Spread& spread, double tail = 0) {
  const auto within = [tail](auto from, auto to) {
    double dropped = 0;
    for (; from != to && dropped + *from <= tail; ++from) {
      dropped += *from;
    }
    return from;
  };
  const auto last = within(spread.mass.rbegin(), spread.mass.rend());
  spread.mass.erase(last.base(), spread.mass.end());
  const auto first = within(spread.mass.begin(), spread.mass.end());
  spread.first += first - spread.mass.begin();
  spread.mass.erase(spread.mass.begin(), first);
}

double norm(const std::vector<double>& mass) {
  double sum = 0;
  for (const double value : mass) {
    sum += value * value;
  }
  return std::sqrt(sum);
}

// The bankroll after one more session, from the bankroll before and a run's profit.
class Convolver {
 public:
  Convolver(Spread profits, Convolution choice, const CancelCheck& cancel_check)
      : profits_(std::move(profits)), choice_(choice),
        pacer_(cancel_check, pairs_between_cancel_checks) {
    rest_ = profits_;
    std::vector<std::size_t> order(profits_.mass.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return profits_.mass[a] > profits_.mass[b]; });
    for (const std::size_t index : order) {
      if (large_.size() == most_large_profits || profits_.mass[index] < large_profit) {
        break;
      }
      large_.push_back({profits_.first + static_cast<std::int64_t>(index), profits_.mass[index]});
      rest_.mass[index] = 0;
    }
    rest_norm_ = norm(rest_.mass);
  }

  Spread operator()(const Spread& bankroll) {
    const auto sizes = static_cast<double>(bankroll.mass.size());
    const double pairs = sizes * static_cast<double>(profits_.mass.size());
    const std::size_t length =
        transform_length(bankroll.mass.size() + profits_.mass.size() - 1);
    const double transform_cost =
        pairs_per_transform_entry * static_cast<double>(length) *
            static_cast<double>(std::countr_zero(length)) +
        sizes * static_cast<double>(large_.size());
    const bool by_transform = choice_ == Convolution::transform ||
                              (choice_ == Convolution::cheaper && transform_cost < pairs);
    Spread result = by_transform ? transformed(bankroll, length) : by_pairs(bankroll);
    trim(result, negligible_tail);
    return result;
  }

 private:
  struct Profit {
    std::int64_t k;
    double mass;
  };

  Spread sum_spread(const Spread& bankroll) const {
    return {bankroll.first + profits_.first,
            std::vector<double>(bankroll.mass.size() + profits_.mass.size() - 1, 0.0)};
  }

  void add_pairs(const Spread& bankroll, const Profit& profit, Spread& result) {
    pacer_.advance(static_cast<std::int64_t>(bankroll.mass.size()));
    double* const out = result.mass.data() + (bankroll.first + profit.k - result.first);
    for (std::size_t i = 0; i < bankroll.mass.size(); ++i) {
      out[i] += profit.mass * bankroll.mass[i];
    }
  }

  Spread by_pairs(const Spread& bankroll) {
    Spread result = sum_spread(bankroll);
    const std::size_t count = profits_.mass.size();
    for (std::size_t i = 0; i < bankroll.mass.size(); ++i) {
      const double mass = bankroll.mass[i];
      if (mass == 0) {
        continue;
      }
      pacer_.advance(static_cast<std::int64_t>(count));
      double* const out = result.mass.data() + i;
      const double* const profit = profits_.mass.data();
      for (std::size_t p = 0; p < count; ++p) {
        out[p] += mass * profit[p];
      }
    }
    return result;
  }

  Spread transformed(const Spread& bankroll, std::size_t length) {
    pacer_.advance(static_cast<std::int64_t>(pairs_per_transform_entry *
                                             static_cast<double>(length) * 16.0));
    auto cached = spectra_.find(length);
    if (cached == spectra_.end()) {
      RealTransform transform(length);
      std::vector<Complex> spectrum = packed(rest_.mass, length);
      transform.spectrum(spectrum);
      cached = spectra_.emplace(length, std::pair{std::move(transform), std::move(spectrum)}).first;
    }
    const auto& [transform, rest_spectrum] = cached->second;
    std::vector<Complex> values = packed(bankroll.mass, length);
    transform.spectrum(values);
    for (std::size_t k = 0; k < values.size(); ++k) {
      values[k] = times(values[k], rest_spectrum[k]);
    }
    transform.sequence(values);
    Spread result = sum_spread(bankroll);
    const double roundings = transform_roundings * std::numeric_limits<double>::epsilon() *
                             static_cast<double>(std::countr_zero(length)) * norm(bankroll.mass) *
                             rest_norm_;
    for (std::size_t j = 0; j < result.mass.size(); ++j) {
      const Complex pair = values[j / 2];
      const double mass = j % 2 == 0 ? pair.real() : pair.imag();
      result.mass[j] = mass > roundings ? mass : 0.0;
    }
    for (const Profit& profit : large_) {
      add_pairs(bankroll, profit, result);
    }
    return result;
  }

  // a[2n] + i a[2n+1] at n, the sequence padded with zeros to `length`.
  static std::vector<Complex> packed(const std::vector<double>& mass, std::size_t length) {
    std::vector<Complex> values(length / 2);
    for (std::size_t i = 0; i < mass.size(); ++i) {
      Complex& pair = values[i / 2];
      if (i % 2 == 0) {
        pair.real(mass[i]);
      } else {
        pair.imag(mass[i]);
      }
    }
    return values;
  }

  Spread profits_;
  Convolution choice_;
  CancelCheckPacer pacer_;
  std::vector<Profit> large_;  // go by pairs also in a transform
  Spread rest_;                // the profits less the large ones
  double rest_norm_ = 0;
  std::map<std::size_t, std::pair<RealTransform, std::vector<Complex>>> spectra_;  // of rest_
};

std::int64_t cents(double amount) { return core::cents_of(amount).value(); }

// base^exponent by squaring, some log2(exponent) roundings: the same bits from every
// compiler and library, where std::pow's last bits are the library's.
double power(double base, int exponent) {
  double result = 1;
  for (; exponent > 0; exponent /= 2, base *= base) {
    if (exponent % 2 == 1) {
      result *= base;
    }
  }
  return result;
}

// The smallest k such that the mass at or below it reaches each share, from the bankroll
// still playing and the seasons ended before.
std::array<double, bankroll_quantile_shares.size()> quantiles(
    const Spread& playing, const Spread& ended, std::int64_t start_cents, std::int64_t unit) {
  std::array<double, bankroll_quantile_shares.size()> row{};
  std::size_t found = 0;
  double share = 0;
  const std::int64_t first = std::min(playing.first, ended.mass.empty() ? playing.first
                                                                          : ended.first);
  const std::int64_t end = std::max(playing.end(), ended.end());
  for (std::int64_t k = first; k < end && found < row.size(); ++k) {
    share += playing.at(k) + ended.at(k);
    while (found < row.size() && share >= bankroll_quantile_shares[found]) {
      row[found++] = core::amount_of(start_cents + unit * k);
    }
  }
  // Roundings can leave the last share a hair short of the whole.
  for (; found < row.size(); ++found) {
    row[found] = core::amount_of(start_cents + unit * (end - 1));
  }
  return row;
}

[[noreturn]] void refuse(Setting setting, const std::string& rule, double value) {
  throw UnsolvableSettings(std::string(keyword_of(setting)) + " " + rule + ", got " +
                           number_text(value));
}

}  // namespace

Season solve_season(const OddsSettings& settings, int sessions, const CancelCheck& cancel_check,
                    Convolution convolution) {
  if (const auto rule = broken_rule(Setting::sessions, sessions)) {
    refuse(Setting::sessions, *rule, sessions);
  }
  if (const auto broken = first_broken_setting(settings)) {
    refuse(broken->setting, broken->rule, broken->value);
  }
  if (const auto broken = broken_season_rule(settings)) {
    refuse(broken->setting, broken->rule, broken->value);
  }
  const Odds run = solve_odds(settings, no_run_length, cancel_check);
  const core::EnteredAmounts entered = core::entered_amounts(settings);
  const std::int64_t start_cents = cents(entered.start_balance);
  // The bankrolls lie on start + unit * k cents, unit the profits' greatest common divisor.
  std::int64_t unit = 0;
  for (const FinalBalance& entry : run.final_balances) {
    unit = std::gcd(unit, cents(entry.balance) - start_cents);
  }
  unit = std::max<std::int64_t>(unit, 1);
  Spread profits{(cents(run.final_balances.front().balance) - start_cents) / unit, {}};
  profits.mass.assign(
      static_cast<std::size_t>((cents(run.final_balances.back().balance) - start_cents) / unit -
                               profits.first + 1),
      0.0);
  for (const FinalBalance& entry : run.final_balances) {
    profits.mass[static_cast<std::size_t>((cents(entry.balance) - start_cents) / unit -
                                          profits.first)] = entry.probability;
  }
  // A session starts from k >= playing_from; a run never takes the bankroll below 0.
  const std::int64_t stop_loss_cents = cents(entered.max_loss);
  const std::int64_t playing_from = -((start_cents - stop_loss_cents) / unit);
  const std::int64_t lowest = -(start_cents / unit);
  Spread ended{lowest, std::vector<double>(static_cast<std::size_t>(playing_from - lowest), 0.0)};

  Season season;
  season.sessions = sessions;
  season.p_every_session_won = power(run.p_goal, sessions);
  Convolver convolve(profits, convolution, cancel_check);
  Spread playing = profits;  // after the first session
  for (int session = 1; session <= sessions; ++session) {
    if (session > 1 && !playing.mass.empty()) {
      playing = convolve(playing);
    }
    // Once every season has ended, the rows stay as they are.
    season.bankroll_quantiles.push_back(
        playing.mass.empty() && session > 1 ? season.bankroll_quantiles.back()
                                            : quantiles(playing, ended, start_cents, unit));
    if (session == sessions) {
      break;
    }
    // Those below the stop-loss end here, ruined.
    const std::int64_t ending = std::clamp(playing_from, playing.first, playing.end());
    for (std::int64_t k = std::max(playing.first, lowest); k < ending; ++k) {
      ended.mass[static_cast<std::size_t>(k - lowest)] += playing.at(k);
    }
    playing.mass.erase(playing.mass.begin(), playing.mass.begin() + (ending - playing.first));
    playing.first = ending;
    trim(playing);
    if (std::accumulate(playing.mass.begin(), playing.mass.end(), 0.0) <= negligible_playing) {
      playing.mass.clear();
    }
  }
  for (const double mass : ended.mass) {
    season.p_ruined += mass;
  }
  const std::int64_t first = std::min(playing.first, ended.first);
  const std::int64_t end = std::max(playing.end(), ended.end());
  for (std::int64_t k = first; k < end; ++k) {
    const double mass = playing.at(k) + ended.at(k);
    if (mass == 0) {
      continue;
    }
    const double bankroll = core::amount_of(start_cents + unit * k);
    season.final_bankrolls.push_back({bankroll, mass});
    season.expected_final_bankroll += bankroll * mass;
    if (k > 0) {
      season.p_ahead += mass;
    }
  }
  return season;
}

}  // namespace varnel::odds
