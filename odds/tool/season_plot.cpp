// The season of the best candidate as a fan chart in a self-contained SVG image: the
// bankroll after each session, its median as a line between the bands of 5 to 95 % and 25
// to 75 % of the seasons, with the initial bankroll and the stop-loss (below which no
// session starts) marked, and the season's chances below the chart.
#include "core/round2.hpp"
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/svg_parts.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace varnel::odds {

namespace {

using svg::coordinate;

// SVG heights grow downwards, so `top` is the smaller number and `bottom` the larger. The plot
// area is 640 wide (90 to 730) and 316 high. The room below 380 holds the tick labels, the axis
// name, two legend rows and the line of chances, which ends at 500.
constexpr double width = 760;
constexpr double height = 540;
constexpr double left = 90;
constexpr double right = width - 30;
constexpr double top = 64;
constexpr double bottom = 380;

const char* const outer_band_colour = "#c6dbef";
const char* const inner_band_colour = "#6baed6";
const char* const median_colour = "#08519c";
const char* const initial_stroke = "stroke=\"#555\" stroke-dasharray=\"6 4\"";
const char* const ruin_stroke = "stroke=\"#ff7f0e\" stroke-dasharray=\"2 3\" stroke-width=\"2\"";

// Where bankroll_quantile_shares holds 5, 25, 50, 75 and 95 %.
constexpr std::size_t lowest = 0;
constexpr std::size_t lower = 1;
constexpr std::size_t median = 2;
constexpr std::size_t upper = 3;
constexpr std::size_t highest = 4;

// Two decimals, so 1000 reads "1000.00".
std::string money(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return text;
}

}  // namespace

// Collects the quantile rows first, then fixes the vertical range, and only then writes. The
// lambdas capture the rows and the range by reference, and the elements go out from back to front,
// because SVG paints later elements over earlier ones.
void write_season_chart(std::ostream& out, const ToolOptions& options,
                        const std::vector<Candidate>& candidates) {
  const Candidate& best = candidates[best_candidate(candidates)];
  const Season& season = *best.season;
  const double initial = core::round2(options.shared.initial_balance);
  // The stop-loss serves as a bankroll level and is not subtracted from the initial bankroll: with
  // balance 1000 and stop-loss 200 the line belongs at 200.
  const double ruin = core::round2(options.shared.max_loss);
  // Session 0 is the start, where every season has the initial bankroll.
  std::vector<std::array<double, bankroll_quantile_shares.size()>> rows{{}};
  rows.front().fill(initial);
  // With the start as row 0, a row's index is the number of sessions played, which is what point()
  // takes it for when it computes x.
  rows.insert(rows.end(), season.bankroll_quantiles.begin(), season.bankroll_quantiles.end());

  // Starting from the initial bankroll keeps its line inside the chart. Only the outermost
  // quantiles are compared, as the others lie between them.
  double low = initial;
  double high = initial;
  for (const auto& row : rows) {
    low = std::min(low, row[lowest]);
    high = std::max(high, row[highest]);
  }
  // The stop-loss line where it is near the bankrolls, named in the legend only otherwise.
  const double reach = std::max(high - low, 1.0) * 0.25;
  // With bankrolls from 900 to 1100 the reach is 50, so a stop-loss of 860 is drawn and one of 200
  // is not. Drawing a distant one would stretch the axis and flatten the bands.
  const bool ruin_drawn = ruin >= low - reach;
  if (ruin_drawn) {
    low = std::min(low, ruin);
  }
  // A twentieth of the range on either side: 860 to 1100 gives a margin of 12 and an axis from 848
  // to 1112. When all values are equal the range counts as 1, so the axis keeps some height and
  // y() does not divide by zero.
  const double margin = std::max(high - low, 1.0) * 0.05;
  const double y_low = std::max(0.0, low - margin);
  const double y_high = high + margin;
  const auto sessions = static_cast<double>(season.sessions);
  // Needs at least one session, since it divides by their number. With 10 sessions, session 5
  // lands at 90 + 0.5 * 640 = 410.
  const auto x = [&](double session) { return left + session / sessions * (right - left); };
  // Subtracts from `bottom` to turn the scale over: `y_low` lands on 380 and `y_high` on 64.
  const auto y = [&](double bankroll) {
    return bottom - (bankroll - y_low) / (y_high - y_low) * (bottom - top);
  };
  const auto point = [&](std::size_t session, std::size_t share) {
    return coordinate(x(static_cast<double>(session))) + "," +
           coordinate(y(rows[session][share]));
  };
  const auto points = [&](std::size_t share) {
    std::string listed = point(0, share);
    for (std::size_t session = 1; session < rows.size(); ++session) {
      listed.append(" ").append(point(session, share));
    }
    return listed;
  };
  // A band: up along one quantile, back along the other.
  const auto band = [&](std::size_t from, std::size_t to, const char* colour,
                        const std::string& name) {
    std::string outline = points(to);
    // The decrement sits in the condition because the index is unsigned: three rows are visited as
    // 2, 1, 0 and the loop ends without stepping below zero. Going backwards keeps the outline
    // from crossing itself, and the polygon closes on its own.
    for (std::size_t session = rows.size(); session-- > 0;) {
      outline.append(" ").append(point(session, from));
    }
    out << "<polygon class=\"band\" points=\"" << outline << "\" fill=\"" << colour
        << "\"><title>" << name << "</title></polygon>\n";
  };

  svg::begin(out, width, height,
             "Bankroll over " + std::to_string(season.sessions) +
                 (season.sessions == 1 ? " session" : " sessions") + " with base unit " +
                 number_text(best.base_unit) + " (P(ahead) " + svg::percent_text(season.p_ahead) +
                 ")",
             settings_line(options));
  const std::vector<double> y_ticks = svg::round_ticks(y_low, y_high, 6);
  for (const double bankroll : y_ticks) {
    svg::grid_line(out, left, right, y(bankroll), svg::tick_label(bankroll), "bankroll-tick");
  }
  // The wide band goes first: both fills are opaque, so in the other order it would hide the
  // narrow one.
  band(lowest, highest, outer_band_colour, "5 % to 95 % of the seasons");
  band(lower, upper, inner_band_colour, "25 % to 75 % of the seasons");
  out << "<polyline class=\"median\" points=\"" << points(median) << "\" fill=\"none\" stroke=\""
      << median_colour << "\" stroke-width=\"2\"><title>median bankroll</title></polyline>\n";
  const auto level_line = [&](double bankroll, const char* stroke, const std::string& name) {
    const std::string line_y = coordinate(y(bankroll));
    out << "<line x1=\"" << left << "\" y1=\"" << line_y << "\" x2=\"" << right << "\" y2=\""
        << line_y << "\" " << stroke << "><title>" << name << "</title></line>\n";
  };
  const std::string initial_name = "initial bankroll " + money(initial);
  const std::string ruin_name = "no session starts below the stop-loss " + money(ruin);
  level_line(initial, initial_stroke, initial_name);
  if (ruin_drawn) {
    level_line(ruin, ruin_stroke, ruin_name);
  }
  // No more ticks are asked for than there are sessions, so the step is at least 1 and the labels
  // are whole numbers: 5 sessions give a step of 1, 30 sessions give 30 / 8 = 3.75, rounded up to
  // 5.
  const int x_tick_count = static_cast<int>(std::min(8.0, sessions));
  for (const double session : svg::round_ticks(0, sessions, x_tick_count)) {
    svg::bottom_tick(out, x(session), bottom, svg::tick_label(session), "session-tick");
  }
  svg::frame(out, left, top, right, bottom);
  out << "<text x=\"" << (left + right) / 2 << "\" y=\"" << bottom + 42
      << "\" text-anchor=\"middle\">sessions played</text>\n";
  svg::vertical_label(out, 30, top, bottom, "bankroll after the session");

  const auto swatch = [](const char* colour) {
    return "<rect x=\"-8\" y=\"-6\" width=\"16\" height=\"12\" fill=\"" + std::string(colour) +
           "\"/>";
  };
  const auto sample = [](const char* stroke) {
    return "<line x1=\"-8\" x2=\"8\" " + std::string(stroke) + "/>";
  };
  svg::legend_row(out, left, bottom + 70,
                  {{"<line x1=\"-8\" x2=\"8\" stroke=\"" + std::string(median_colour) +
                        "\" stroke-width=\"2\"/>",
                    "median"},
                   {swatch(inner_band_colour), "25 % to 75 %"},
                   {swatch(outer_band_colour), "5 % to 95 % of the seasons"}});
  // An undrawn stop-loss keeps its entry, with an empty mark and a note. It does lie below the
  // axis then: it is more than a quarter of the range under the lowest bankroll, while the margin
  // is only a twentieth.
  svg::legend_row(out, left, bottom + 90,
                  {{sample(initial_stroke), initial_name},
                   {ruin_drawn ? sample(ruin_stroke) : "",
                    ruin_name + (ruin_drawn ? "" : " (below the chart)")}});
  out << "<text x=\"" << left << "\" y=\"" << bottom + 120 << "\">P(every session won) "
      << svg::percent_text(season.p_every_session_won) << ", P(ahead) "
      << svg::percent_text(season.p_ahead) << ", P(ruined) " << svg::percent_text(season.p_ruined)
      << ", expected final bankroll " << money(season.expected_final_bankroll) << "</text>\n";
  out << "</svg>\n";
}

}  // namespace varnel::odds
