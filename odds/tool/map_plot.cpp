// The odds map of the best candidate as a heat map in a self-contained SVG image: a cell per
// goal (rows, ascending upwards) and stop-loss (columns), coloured by P(goal), its title
// naming the setting, P(goal) and the expected result per run; refused settings hatched; the
// command line's own setting outlined where the grid holds it; a colour bar for P(goal).
#include "core/round2.hpp"
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/svg_parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace varnel::odds {

namespace {

using svg::coordinate;

constexpr double width = 760;
constexpr double height = 600;
constexpr double left = 90;
constexpr double right = 630;
constexpr double top = 64;
constexpr double bottom = 480;
constexpr double bar_left = 668;
constexpr double bar_width = 16;
constexpr double label_gap = 10;  // least room between two tick labels
constexpr double label_height = 14;

const char* const refused_fill = "url(#refused)";
// The command line's own setting: a white ring inside a black one, seen on any cell colour.
std::string own_setting_mark(double x, double y, double mark_width, double mark_height) {
  const auto ring = [&](const char* colour, double inset, double stroke_width) {
    return "<rect x=\"" + coordinate(x + inset) + "\" y=\"" + coordinate(y + inset) +
           "\" width=\"" + coordinate(mark_width - 2 * inset) + "\" height=\"" +
           coordinate(mark_height - 2 * inset) + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"" + coordinate(stroke_width) + "\"/>";
  };
  // A stroke is centred on its rectangle's edge: the black one reaches from 1 outside to 1 inside,
  // the white one from 0.75 to 2.25 inside. White is drawn second and so covers the narrow
  // overlap.
  return ring("#000", 0, 2) + ring("#fff", 1.5, 1.5);
}

// P(goal) from 0 to 1 as a colour, dark to light through blue and green: readable in grey
// and to the colour-blind.
constexpr std::array<std::array<int, 3>, 5> colour_stops{{
    {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

std::string colour_of(double probability) {
  // The probability is stretched over the four gaps between the five stops. For 0.6 this is 2.4:
  // stop 2 is the lower one and the share is 0.4, which gives the channels 57, 167 and 123, or
  // #39a77b.
  const double at = std::clamp(probability, 0.0, 1.0) * (colour_stops.size() - 1);
  // At probability 1 the position is 4, the last stop, which has no upper neighbour. The cap makes
  // it stop 3 with share 1, which yields the last colour and keeps lower + 1 inside the table.
  const auto lower = std::min(static_cast<std::size_t>(at), colour_stops.size() - 2);
  const double share = at - static_cast<double>(lower);
  // Exactly enough for '#', six hex digits and the terminator. Each channel lies between two
  // stops, so it never needs a third digit.
  char text[8];
  int channels[3];
  for (std::size_t channel = 0; channel < 3; ++channel) {
    channels[channel] = static_cast<int>(std::lround(
        colour_stops[lower][channel] +
        share * (colour_stops[lower + 1][channel] - colour_stops[lower][channel])));
  }
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
  return text;
}

std::string money(double amount) {
  char text[32];
  // The sign is printed for gains too: 12.5 becomes "+12.50".
  std::snprintf(text, sizeof text, "%+.2f", amount);
  return text;
}

struct Tick {
  double position;
  std::string label;
};

// The ticks of an axis of cells, one cell per amount of an arithmetic grid, the first cell
// from `start` on, each `cell_size` long (negative upwards): each cell's own amount where
// every label keeps apart from the next, round values between the cells otherwise.
std::vector<Tick> cell_ticks(const std::vector<double>& amounts, double start, double cell_size,
                             bool across) {
  const auto apart = [&](const std::vector<Tick>& ticks) {
    for (std::size_t index = 1; index < ticks.size(); ++index) {
      const double room = std::fabs(ticks[index].position - ticks[index - 1].position);
      // Labels across the axis count as centred on their ticks, so two neighbours need half of
      // each width between them. On the vertical axis only the height matters: 14 plus the gap of
      // 10 asks for 24.
      const double needed = across ? (svg::text_width(ticks[index].label) +
                                      svg::text_width(ticks[index - 1].label)) / 2
                                   : label_height;
      if (room < needed + label_gap) {
        return false;
      }
    }
    return true;
  };
  std::vector<Tick> ticks;
  for (std::size_t index = 0; index < amounts.size(); ++index) {
    // The half puts the tick in the middle of its cell. A negative cell size moves later amounts
    // upwards, as SVG's y grows downwards.
    ticks.push_back({start + cell_size * (static_cast<double>(index) + 0.5),
                     number_text(amounts[index])});
  }
  // A single amount has no step, so it must leave here, before amounts[1] is read below.
  if (amounts.size() < 2 || apart(ticks)) {
    return ticks;
  }
  // Amounts step evenly, so each value has its place along the axis.
  const double first = amounts.front();
  const double step = amounts[1] - amounts[0];
  // The axis runs from the outer edge of the first cell to that of the last, half a step beyond
  // the amounts: for 10, 20, ... 100 it covers 5 to 105.
  const double low = first - step / 2;
  const double high = amounts.back() + step / 2;
  // Asks for fewer round values each time until their labels fit. A count of 1 is accepted even
  // when crowded, which is what ends the loop.
  for (int count = 10;; --count) {
    ticks.clear();
    for (const double value : svg::round_ticks(low, high, count)) {
      // Places a value on the same scale as the cell centres. With first amount 10 and step 10,
      // the value 25 gives 1.5 + 0.5 = 2 cells from the start, the border between the cells of 20
      // and 30.
      ticks.push_back({start + cell_size * ((value - first) / step + 0.5), svg::tick_label(value)});
    }
    if (count == 1 || apart(ticks)) {
      return ticks;
    }
  }
}

std::string cell_title(double goal, double max_loss, const std::optional<OddsSummary>& cell,
                       double initial_balance) {
  std::string title = "goal " + number_text(goal) + ", stop-loss " + number_text(max_loss) + ": ";
  if (!cell) {
    return title + "refused, no exact odds for this setting";
  }
  const double result = cell->expected_final_balance - initial_balance;
  // The readable figures come first, and number_text repeats them in the parentheses for whoever
  // needs them unrounded by percent_text and money.
  return title + "P(goal) " + svg::percent_text(cell->p_goal) + ", expected result per run " +
         money(result) + " (exactly: P(goal) " + number_text(cell->p_goal) +
         ", expected result " + number_text(result) + ", P(stop-loss) " +
         number_text(cell->p_stop_loss) + ", P(table limit) " +
         number_text(cell->p_table_limit) + ", expected spins " +
         number_text(cell->expected_spins) + ")";
}

}  // namespace

void write_map(std::ostream& out, const ToolOptions& options, const Candidate& best,
               const std::vector<std::vector<std::optional<OddsSummary>>>& cells) {
  const std::vector<double> goals = options.map_goals->amounts();
  const std::vector<double> max_losses = options.map_stop_losses->amounts();
  // The results in the cell titles are measured from the balance as core::round2 gives it, not as
  // it was typed.
  const double initial_balance = core::round2(options.shared.initial_balance);
  // The plot is 540 wide and 416 high, so at the 200 amounts allowed per axis a cell shrinks to
  // 2.7 by 2.08.
  const double cell_width = (right - left) / static_cast<double>(max_losses.size());
  const double cell_height = (bottom - top) / static_cast<double>(goals.size());
  const auto x = [&](std::size_t column) { return left + cell_width * static_cast<double>(column); };
  // Row 0, the lowest goal, at the bottom.
  const auto y = [&](std::size_t row) {
    // A rectangle is placed by its upper edge, hence row + 1. With four goals the cells are 104
    // high: row 0 starts at 376 and row 3 at 64, the top of the plot.
    return bottom - cell_height * static_cast<double>(row + 1);
  };

  svg::begin(out, width, height,
             "P(goal) by goal and stop-loss with base unit " + number_text(best.base_unit),
             settings_line(options));
  // Cells, legend and colour bar refer to these two definitions by id, so an id changed here must
  // change there too. The gradient runs from y 1 to y 0, which puts probability 0 at the bottom.
  out << "<defs>\n<pattern id=\"refused\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"6\" height=\"6\" fill=\"#eee\"/><path d=\"M0 6 L6 0\" stroke=\"#999\"/>"
         "</pattern>\n<linearGradient id=\"p-goal-scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  // The shares 0, 0.25, 0.5, 0.75 and 1 fall exactly on the entries of colour_stops, so the bar
  // and the cells take their colours from the same table.
  for (std::size_t stop = 0; stop < colour_stops.size(); ++stop) {
    const double share = static_cast<double>(stop) / static_cast<double>(colour_stops.size() - 1);
    out << "<stop offset=\"" << share << "\" stop-color=\"" << colour_of(share) << "\"/>";
  }
  out << "</linearGradient>\n</defs>\n<g class=\"cells\" shape-rendering=\"crispEdges\">\n";
  // Cells overlap by a hair so that no seam of background shows between them.
  const std::string rect_width = coordinate(cell_width + 0.3);
  const std::string rect_height = coordinate(cell_height + 0.3);
  for (std::size_t row = 0; row < goals.size(); ++row) {
    for (std::size_t column = 0; column < max_losses.size(); ++column) {
      // `cells` must have a row per goal and a column per stop-loss, in the order of the two
      // ranges. The caller ensures it by solving the map from the same ranges.
      const std::optional<OddsSummary>& cell = cells[row][column];
      out << "<rect x=\"" << coordinate(x(column)) << "\" y=\"" << coordinate(y(row))
          << "\" width=\"" << rect_width << "\" height=\"" << rect_height << "\" fill=\""
          << (cell ? colour_of(cell->p_goal) : refused_fill) << "\"><title>"
          << cell_title(goals[row], max_losses[column], cell, initial_balance)
          << "</title></rect>\n";
    }
  }
  out << "</g>\n";
  // The amounts are compared exactly, so the setting is marked only where the grid holds the very
  // same number for both goal and stop-loss. A setting between two grid amounts gets neither a
  // ring nor a legend entry.
  const auto own_goal = std::find(goals.begin(), goals.end(), options.shared.goal);
  const auto own_max_loss =
      std::find(max_losses.begin(), max_losses.end(), options.shared.max_loss);
  const bool own_setting_shown = own_goal != goals.end() && own_max_loss != max_losses.end();
  if (own_setting_shown) {
    const auto row = static_cast<std::size_t>(own_goal - goals.begin());
    const auto column = static_cast<std::size_t>(own_max_loss - max_losses.begin());
    // Drawn after the cells, since later SVG shapes cover earlier ones. The minimum of 6 keeps
    // both rings visible on tiny cells; the mark then spreads over the neighbours to the right and
    // below.
    out << "<g class=\"own-setting\">"
        << own_setting_mark(x(column), y(row), std::max(cell_width, 6.0),
                            std::max(cell_height, 6.0))
        << "</g>\n";
  }
  svg::frame(out, left, top, right, bottom);

  for (const Tick& tick : cell_ticks(max_losses, left, cell_width, true)) {
    svg::bottom_tick(out, tick.position, bottom, tick.label, "stop-loss-tick");
  }
  // Starts at the bottom with a negative cell size, to match the rows, whose lowest goal is at the
  // bottom.
  for (const Tick& tick : cell_ticks(goals, bottom, -cell_height, false)) {
    const std::string tick_y = coordinate(tick.position);
    out << "<line x1=\"" << left - 5 << "\" y1=\"" << tick_y << "\" x2=\"" << left << "\" y2=\""
        << tick_y << "\" stroke=\"#333\"/>\n<text x=\"" << left - 8 << "\" y=\"" << tick_y
        << "\" dy=\"4\" text-anchor=\"end\" class=\"goal-tick\">" << tick.label
        << "</text>\n";
  }
  out << "<text x=\"" << (left + right) / 2 << "\" y=\"" << bottom + 42
      << "\" text-anchor=\"middle\">stop-loss</text>\n";
  svg::vertical_label(out, 30, top, bottom, "goal");

  // The colour bar: P(goal) from 0 at the bottom to 1 at the top.
  out << "<g class=\"colour-bar\">\n<rect x=\"" << bar_left << "\" y=\"" << top << "\" width=\""
      << bar_width << "\" height=\"" << bottom - top
      << "\" fill=\"url(#p-goal-scale)\" stroke=\"#333\"/>\n";
  // The labels are in percent while the positions use the fraction: 0.25 is labelled from 25 and
  // sits at 480 - 0.25 * 416 = 376.
  for (const double probability : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const std::string tick_y = coordinate(bottom - probability * (bottom - top));
    out << "<line x1=\"" << bar_left + bar_width << "\" y1=\"" << tick_y << "\" x2=\""
        << bar_left + bar_width + 5 << "\" y2=\"" << tick_y << "\" stroke=\"#333\"/>\n<text x=\""
        << bar_left + bar_width + 8 << "\" y=\"" << tick_y << "\" dy=\"4\">"
        << svg::tick_label(probability * 100) << " %</text>\n";
  }
  out << "</g>\n";
  svg::vertical_label(out, bar_left - 10, top, bottom, "P(goal)");

  // Each sample is drawn around an origin of its own, 7 to either side.
  std::vector<svg::LegendEntry> entries{
      {"<rect x=\"-7\" y=\"-7\" width=\"14\" height=\"14\" fill=\"" + std::string(refused_fill) +
           "\" stroke=\"#999\"/>",
       "refused: no exact odds for the setting"}};
  // The entry appears only together with the ring on the map. Its fill is merely the middle of the
  // scale, not the P(goal) of that setting.
  if (own_setting_shown) {
    entries.push_back({"<rect x=\"-7\" y=\"-7\" width=\"14\" height=\"14\" fill=\"" +
                           colour_of(0.5) + "\"/>" + own_setting_mark(-7, -7, 14, 14),
                       "goal " + number_text(options.shared.goal) + ", stop-loss " +
                           number_text(options.shared.max_loss) + " (the command line's)"});
  }
  svg::legend_row(out, left, bottom + 76, entries);
  out << "<text x=\"" << left << "\" y=\"" << bottom + 100
      << "\" fill=\"#555\">Each cell's title holds its P(goal) and expected result per run "
         "(expected final balance less the balance).</text>\n";
  out << "</svg>\n";
}

}  // namespace varnel::odds
