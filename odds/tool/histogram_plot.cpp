// The final balances of the best candidate as a histogram in a self-contained SVG image:
// the probability that a run ends in each band of balances, with the starting balance, the
// goal, the stop-loss line and the expected final balance marked.
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/svg_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace varnel::odds {

namespace {

using svg::coordinate;

constexpr double width = 760;
constexpr double height = 500;
constexpr double left = 90;
constexpr double right = width - 30;
constexpr double top = 64;
constexpr double bottom = 380;
constexpr int rough_band_count = 40;
constexpr double least_span = 0.4;  // of the balance axis, so one balance is no wall of blue

const char* const bar_colour = "#1f77b4";
const char* const expected_colour = "#d62728";

struct Marker {
  double balance;
  std::string stroke;  // the line's stroke attributes
  std::string name;
};

// Bands of balances one round width wide, each centred on a multiple of the width.
struct Bands {
  double first_centre;
  double width;
  std::vector<double> probabilities;
  // How many distinct final balances fell in each band, for the bar's tooltip.
  std::vector<std::size_t> balance_counts;
  double centre(std::size_t band) const {
    return first_centre + width * static_cast<double>(band);
  }
};

// The second of the round ticks counted from 0 serves as the band width. With a width of 0.5, a
// low of 95.3 and a high of 97.1, the first centre is round(190.6) * 0.5 = 95.5, and round(3.2) +
// 1 gives four bands, centred on 95.5 to 97.
Bands band_balances(const std::vector<FinalBalance>& balances, double low, double high) {
  // Amounts are whole cents, so no band need be narrower than one.
  const double band_width =
      std::max(0.01, svg::round_ticks(0, std::max(high - low, least_span), rough_band_count)[1]);
  Bands bands{std::round(low / band_width) * band_width, band_width, {}, {}};
  const auto count =
      static_cast<std::size_t>(std::max(0.0, std::round((high - bands.first_centre) / band_width))) + 1;
  bands.probabilities.assign(count, 0.0);
  bands.balance_counts.assign(count, 0);
  for (const FinalBalance& entry : balances) {
    const double offset = std::round((entry.balance - bands.first_centre) / band_width);
    // A balance at the rim may round to a band just outside, so it is put in the nearest one and
    // no probability is lost. The lower bound is applied before the cast, since converting a
    // negative double to an unsigned type is undefined.
    const auto band = std::min(count - 1, static_cast<std::size_t>(std::max(0.0, offset)));
    bands.probabilities[band] += entry.probability;
    ++bands.balance_counts[band];
  }
  return bands;
}

// The buffer has room to spare for amounts up to max_amount: 1e12 takes 16 characters. A longer
// text would be cut short, not overrun it.
std::string money(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

}  // namespace

// Needs at least one solved candidate: without one best_candidate() returns an index past the end.
// The horizontal range is settled first, from the balances and the markers near them, then the
// bands, then the two scales that place everything drawn.
void write_histogram(std::ostream& out, const ToolOptions& options,
                     const std::vector<Candidate>& candidates) {
  const Candidate& best = candidates[best_candidate(candidates)];
  const Odds& odds = *best.odds;
  const OddsSettings& shared = options.shared;
  // The goal and the stop-loss are distances from the starting balance: from 1000, a goal of 100
  // is marked at 1100.
  const std::vector<Marker> markers = {
      {odds.expected_final_balance, "stroke=\"" + std::string(expected_colour) + "\" stroke-width=\"2\"",
       "expected final balance " + money(odds.expected_final_balance)},
      {shared.initial_balance, "stroke=\"#555\" stroke-dasharray=\"6 4\"",
       "starting balance " + money(shared.initial_balance)},
      {shared.initial_balance + shared.goal, "stroke=\"#2ca02c\" stroke-dasharray=\"2 3\" stroke-width=\"2\"",
       "goal " + money(shared.initial_balance + shared.goal)},
      {shared.initial_balance - shared.max_loss, "stroke=\"#ff7f0e\" stroke-dasharray=\"2 3\" stroke-width=\"2\"",
       "stop-loss line " + money(shared.initial_balance - shared.max_loss)},
  };
  // The chart spans the final balances and the expected one; a line far outside is left off
  // the chart and named in the legend only.
  const double data_low = std::min(odds.final_balances.front().balance, odds.expected_final_balance);
  // The list ascends, so its two ends are the extremes. The expected balance is taken in as well,
  // which means its marker is among those drawn.
  const double data_high = std::max(odds.final_balances.back().balance, odds.expected_final_balance);
  // A quarter of the data's span on either side: balances from 900 to 1100 give 50, so a line at
  // 850 is drawn and one at 849 is not. The floor of a cent keeps some reach when there is a
  // single balance.
  const double reach = std::max(data_high - data_low, 0.01) * 0.25;
  std::vector<Marker> drawn;
  std::vector<Marker> left_off;
  double low = data_low;
  double high = data_high;
  for (const Marker& marker : markers) {
    // Compared with the data's own limits, not with `low` and `high`, which grow in this loop;
    // otherwise the order of the markers would decide which are drawn.
    if (marker.balance >= data_low - reach && marker.balance <= data_high + reach) {
      low = std::min(low, marker.balance);
      high = std::max(high, marker.balance);
      drawn.push_back(marker);
    } else {
      left_off.push_back(marker);
    }
  }
  // Widened evenly about the middle: a lone balance of 100 gets an axis from 99.8 to 100.2.
  if (high - low < least_span) {
    const double middle = (low + high) / 2;
    low = middle - least_span / 2;
    high = middle + least_span / 2;
  }
  const Bands bands = band_balances(odds.final_balances, low, high);
  // Half a band of room beyond the outer bands, so no bar touches the frame.
  const double x_low = std::min(low, bands.centre(0) - bands.width);
  const double x_high = std::max(high, bands.centre(bands.probabilities.size() - 1) + bands.width);
  // The divisor cannot be 0, as the limits lie at least one band width beyond the outer centres.
  const auto x = [&](double balance) {
    return left + (balance - x_low) / (x_high - x_low) * (right - left);
  };
  const double tallest = *std::max_element(bands.probabilities.begin(), bands.probabilities.end());
  const std::vector<double> y_ticks = svg::round_ticks(0, tallest, 4);
  // Five percent of headroom above the tallest bar or the last tick, whichever is higher.
  const double y_high = std::max(tallest, y_ticks.back()) * 1.05;
  // SVG counts y downwards, so probability 0 falls on `bottom` and `y_high` on `top`.
  const auto y = [&](double probability) { return bottom - probability / y_high * (bottom - top); };

  svg::begin(out, width, height,
             "Final balance with base unit " + number_text(best.base_unit) + " (P(goal) " +
                 svg::percent_text(odds.p_goal) + ")",
             settings_line(options));
  for (const double probability : y_ticks) {
    svg::grid_line(out, left, right, y(probability), svg::tick_label(probability * 100) + " %");
  }
  out << "<g class=\"bands\">\n";
  for (std::size_t band = 0; band < bands.probabilities.size(); ++band) {
    if (bands.probabilities[band] == 0) {
      continue;
    }
    const double from = bands.centre(band) - bands.width / 2;
    const double bar_left = x(from);
    // One unit is left free as a gap between neighbours, but a bar never gets thinner than one
    // unit, so narrow bands stay visible.
    const double bar_width = std::max(1.0, x(from + bands.width) - bar_left - 1);
    // The tooltip gives the unscaled probability and the count. A band one cent wide stands for a
    // single amount, so it is named by its centre instead of its edges.
    out << "<rect x=\"" << coordinate(bar_left) << "\" y=\"" << coordinate(y(bands.probabilities[band]))
        << "\" width=\"" << coordinate(bar_width) << "\" height=\""
        << coordinate(bottom - y(bands.probabilities[band])) << "\" fill=\"" << bar_colour
        << "\"><title>final balance "
        << (bands.width <= 0.01 ? money(bands.centre(band))
                                : money(from) + " to " + money(from + bands.width))
        << ": probability " << number_text(bands.probabilities[band]) << " ("
        << bands.balance_counts[band] << (bands.balance_counts[band] == 1 ? " balance" : " balances")
        << ")</title></rect>\n";
  }
  out << "</g>\n";
  // Drawn after the bars because SVG paints later elements on top.
  for (const Marker& marker : drawn) {
    const std::string marker_x = coordinate(x(marker.balance));
    out << "<line x1=\"" << marker_x << "\" y1=\"" << top << "\" x2=\"" << marker_x << "\" y2=\""
        << bottom << "\" " << marker.stroke << "><title>" << marker.name << "</title></line>\n";
  }
  for (const double balance : svg::round_ticks(x_low, x_high, 6)) {
    svg::bottom_tick(out, x(balance), bottom, svg::tick_label(balance));
  }
  svg::frame(out, left, top, right, bottom);
  out << "<text x=\"" << (left + right) / 2 << "\" y=\"" << bottom + 42
      << "\" text-anchor=\"middle\">final balance (bands of " << svg::tick_label(bands.width)
      << ")</text>\n";
  svg::vertical_label(out, 30, top, bottom, "probability of ending in the band");
  // A short upright stroke in the marker's own style; with x1 and x2 left out, both are 0.
  const auto sample = [](const Marker& marker) {
    return "<line y1=\"-7\" y2=\"7\" " + marker.stroke + "/>";
  };
  std::vector<svg::LegendEntry> entries;
  for (const Marker& marker : drawn) {
    entries.push_back({sample(marker), marker.name});
  }
  // No line of these is on the chart, so the sample stays empty and the name tells the side.
  for (const Marker& marker : left_off) {
    entries.push_back({"", marker.name + (marker.balance < low ? " (off the chart, left)"
                                                               : " (off the chart, right)")});
  }
  // Two entries to a row. `first` grows by 2, so rows are 20 units apart; the four markers each
  // land in one of the two lists and fill rows at 450 and 470, within the image height of 500.
  for (std::size_t first = 0; first < entries.size(); first += 2) {
    svg::legend_row(out, left, bottom + 70 + 10 * static_cast<double>(first),
                    {entries.begin() + static_cast<std::ptrdiff_t>(first),
                     entries.begin() + static_cast<std::ptrdiff_t>(std::min(first + 2, entries.size()))});
  }
  out << "</svg>\n";
}

}  // namespace varnel::odds
