// P(goal) and the expected final balance against the base unit as one self-contained SVG
// image: two panels over one base-unit axis, logarithmic when the candidates span more than
// a decade, a marker per solved candidate (they are separate settings, so nothing joins
// them), the best one ringed, and a legend.
#include "odds/solver/number_text.hpp"
#include "odds/tool/report_text.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/svg_parts.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace varnel::odds {

namespace {

using svg::coordinate;

constexpr double width = 760;
constexpr double left = 90;
constexpr double right = width - 30;
// Added to the estimated label widths in labels_apart().
constexpr double label_gap = 10;  // least room between two tick labels
constexpr std::size_t max_unsolved_named = 8;  // in the legend, within its width

// The vertical scale of one plot: `low` falls on `bottom` and `high` on `top`, so the two must
// differ. In the goal panel, from 254 up to 64, a probability of 0.5 lands at 254 - 0.5 * 190 =
// 159.
struct Panel {
  double top;
  double bottom;
  double low;
  double high;
  double y(double value) const { return bottom - (value - low) / (high - low) * (bottom - top); }
};

constexpr double goal_panel_top = 64;
constexpr double goal_panel_bottom = 254;
constexpr double balance_panel_top = 290;
constexpr double balance_panel_bottom = 480;
constexpr double height = 600;

const char* const eligible_colour = "#1f77b4";
const char* const ineligible_colour = "#aaa";
const char* const best_colour = "#d62728";

// Maps base units to horizontal positions. Both panels use the same axis, so a candidate's two
// markers stand exactly one above the other. The range is fixed in the constructor, and x() and
// ticks() only read it.
class BaseUnitAxis {
 public:
  explicit BaseUnitAxis(const std::vector<const Candidate*>& solved) {
    // Needs at least one solved candidate: on an empty list both iterators would be the end, and
    // they are dereferenced next.
    const auto [lowest, highest] = std::minmax_element(
        solved.begin(), solved.end(),
        [](const Candidate* a, const Candidate* b) { return a->base_unit < b->base_unit; });
    low_ = (*lowest)->base_unit;
    high_ = (*highest)->base_unit;
    // Exactly a decade, 1 to 10, stays linear; 1 to 20 turns logarithmic. The logarithms need base
    // units above 0.
    logarithmic_ = high_ > 10 * low_;
    if (logarithmic_) {
      // The margin is taken on the logarithms, so it looks the same at both ends: 1 to 100 spans 2
      // decades, the margin is 0.08 of a decade, and the axis runs from about 0.83 to 120.
      const double margin = (std::log10(high_) - std::log10(low_)) * 0.04;
      low_ = std::pow(10.0, std::log10(low_) - margin);
      high_ = std::pow(10.0, std::log10(high_) + margin);
    } else if (low_ == high_) {  // one base unit: centre it
      // A single base unit of 10 gets an axis from 5 to 15 and stands in the middle. Without this
      // the range would be empty and x() would divide by zero.
      low_ -= low_ / 2;
      high_ += high_ / 2;
    } else {
      const double margin = (high_ - low_) * 0.04;
      low_ = std::max(0.0, low_ - margin);
      high_ += margin;
    }
  }

  bool logarithmic() const { return logarithmic_; }

  double x(double base_unit) const {
    const double share = logarithmic_
                             ? (std::log10(base_unit) - std::log10(low_)) /
                                   (std::log10(high_) - std::log10(low_))
                             : (base_unit - low_) / (high_ - low_);
    return left + share * (right - left);
  }

  // Round values whose labels keep apart: 1, 2 and 5 in each decade on a logarithmic axis,
  // fewer when those crowd, up to ten on a linear one, fewer when their labels crowd.
  std::vector<double> ticks() const {
    if (!logarithmic_) {
      // Tries ever fewer ticks until their labels fit. The count of 1 is left to the line after
      // the loop, which returns its ticks without a check, so the method ends in any case.
      for (int count = 10; count > 1; --count) {
        std::vector<double> ticks = svg::round_ticks(low_, high_, count);
        if (labels_apart(ticks)) {
          return ticks;
        }
      }
      return svg::round_ticks(low_, high_, 1);
    }
    // Rounded outwards, so that the decades at both ends are looked at as well; the range test
    // below drops the ticks that fall outside the axis.
    const int first_decade = static_cast<int>(std::floor(std::log10(low_)));
    const int last_decade = static_cast<int>(std::ceil(std::log10(high_)));
    const std::vector<std::vector<double>> multiplier_sets = {{1, 2, 5}, {1, 3}, {1}};
    // Goes from dense to sparse: 1, 2 and 5 in each decade, then 1 and 3, then 1 alone, and after
    // that the same sets over every second decade, every third and so on.
    for (int decade_step = 1;; ++decade_step) {
      for (const std::vector<double>& multipliers : multiplier_sets) {
        std::vector<double> ticks;
        for (int decade = first_decade; decade <= last_decade; decade += decade_step) {
          for (const double multiplier : multipliers) {
            const double tick = multiplier * std::pow(10.0, decade);
            if (tick >= low_ && tick <= high_) {
              ticks.push_back(tick);
            }
          }
        }
        // The second condition ends the search. Once the decade step exceeds the axis, the last
        // set yields one tick at most, and two or fewer are accepted even if their labels crowd.
        if (labels_apart(ticks) || (multipliers.size() == 1 && ticks.size() <= 2)) {
          return ticks;
        }
      }
    }
  }

 private:
  // Expects ascending ticks. Labels are centred on their ticks, so each neighbour takes up half
  // its width: "50" and "100" need (14 + 21) / 2 + 10 = 27.5. A list of one tick or none passes.
  bool labels_apart(const std::vector<double>& ticks) const {
    for (std::size_t index = 1; index < ticks.size(); ++index) {
      const double room = x(ticks[index]) - x(ticks[index - 1]);
      const double needed = (svg::text_width(svg::tick_label(ticks[index])) +
                             svg::text_width(svg::tick_label(ticks[index - 1]))) / 2 + label_gap;
      if (room < needed) {
        return false;
      }
    }
    return true;
  }

  double low_;
  double high_;
  bool logarithmic_;
};

// Draws the vertical grid lines and short tick marks but no base-unit labels: write_svg() puts
// those below the lower panel only, once for both.
void write_panel_frame(std::ostream& out, const Panel& panel, const std::vector<double>& x_ticks,
                       const BaseUnitAxis& axis, const std::vector<double>& y_ticks,
                       const std::string& y_name) {
  for (const double value : y_ticks) {
    svg::grid_line(out, left, right, panel.y(value), svg::tick_label(value));
  }
  for (const double base_unit : x_ticks) {
    const std::string x = coordinate(axis.x(base_unit));
    out << "<line x1=\"" << x << "\" y1=\"" << panel.top << "\" x2=\"" << x << "\" y2=\""
        << panel.bottom << "\" stroke=\"#f0f0f0\"/>\n<line x1=\"" << x << "\" y1=\""
        << panel.bottom << "\" x2=\"" << x << "\" y2=\"" << panel.bottom + 5
        << "\" stroke=\"#333\"/>\n";
  }
  svg::frame(out, left, panel.top, right, panel.bottom);
  svg::vertical_label(out, 30, panel.top, panel.bottom, y_name);
}

// Centred at 0,0, as legend_row() expects of a mark.
std::string dot(const char* colour) {
  return std::string("<circle r=\"4\" fill=\"") + colour + "\"/>";
}

// Its radius of 7 leaves a gap around a marker of radius 4. The legend and the panels share this
// shape and each moves it into place.
std::string ring() {
  return std::string("<circle r=\"7\" fill=\"none\" stroke=\"") + best_colour +
         "\" stroke-width=\"2\"/>";
}

// A marker per candidate, the best ringed; `value` picks what the panel shows.
template <class Value>
void write_markers(std::ostream& out, const char* group, const char* value_name,
                   const std::vector<const Candidate*>& solved, const Candidate& best,
                   const BaseUnitAxis& axis, const Panel& panel, Value value) {
  // `value` is called for each solved candidate and for `best`, so `best` must be solved as well.
  out << "<g class=\"" << group << "\">\n";
  for (const Candidate* candidate : solved) {
    out << "<circle cx=\"" << coordinate(axis.x(candidate->base_unit)) << "\" cy=\""
        << coordinate(panel.y(value(*candidate))) << "\" r=\"4\" fill=\""
        << (candidate->eligible ? eligible_colour : ineligible_colour) << "\"><title>base unit "
        << number_text(candidate->base_unit) << ": " << value_name << " "
        << number_text(value(*candidate)) << "</title></circle>\n";
  }
  // Written after all the markers, so no neighbouring dot covers the ring.
  out << "<g transform=\"translate(" << coordinate(axis.x(best.base_unit)) << " "
      << coordinate(panel.y(value(best))) << ")\">" << ring() << "</g>\n</g>\n";
}

Panel balance_panel(const std::vector<const Candidate*>& solved, double initial_balance) {
  // Starting from the initial balance keeps the dashed starting line inside the panel even if all
  // the expected balances lie on one side of it.
  double low = initial_balance;
  double high = initial_balance;
  for (const Candidate* candidate : solved) {
    low = std::min(low, candidate->odds->expected_final_balance);
    high = std::max(high, candidate->odds->expected_final_balance);
  }
  // Keeps the panel's range above zero, as Panel::y() divides by it. If everything equals 1000 the
  // margin is 10, and for small balances it is at least 1; otherwise it is 8 % of the range.
  const double margin = low == high ? std::max(1.0, std::fabs(low) * 0.01) : (high - low) * 0.08;
  return {balance_panel_top, balance_panel_bottom, low - margin, high + margin};
}

}  // namespace

void write_svg(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates) {
  // Points into `candidates`, which stays unchanged for the whole call.
  std::vector<const Candidate*> solved;
  std::string unsolved;
  std::size_t unsolved_count = 0;
  for (const Candidate& candidate : candidates) {
    if (candidate.odds) {
      solved.push_back(&candidate);
    } else if (++unsolved_count <= max_unsolved_named) {
      unsolved += (unsolved.empty() ? "" : ", ") + number_text(candidate.base_unit);
    }
  }
  // The count goes on after the names stop: with 11 unsolved candidates, 8 are named and " and 3
  // more" follows.
  if (unsolved_count > max_unsolved_named) {
    unsolved += " and " + std::to_string(unsolved_count - max_unsolved_named) + " more";
  }
  // Puts the markers in the order of the axis; candidates with equal base units keep the order
  // they came in.
  std::stable_sort(solved.begin(), solved.end(), [](const Candidate* a, const Candidate* b) {
    return a->base_unit < b->base_unit;
  });
  // The index belongs to `candidates`, not to the sorted list of solved ones.
  const Candidate& best = candidates[best_candidate(candidates)];
  const BaseUnitAxis axis(solved);
  const std::vector<double> x_ticks = axis.ticks();
  // Spans 0 to 1 whatever the candidates reach, in line with the fixed ticks passed to its frame
  // below.
  const Panel goal_panel{goal_panel_top, goal_panel_bottom, 0, 1};
  const Panel money_panel = balance_panel(solved, options.shared.initial_balance);

  svg::begin(out, width, height, "Exact odds by base unit", settings_line(options));
  write_panel_frame(out, goal_panel, x_ticks, axis, {0, 0.25, 0.5, 0.75, 1},
                    "P(goal), a fraction of 1");
  write_panel_frame(out, money_panel, x_ticks, axis,
                    svg::round_ticks(money_panel.low, money_panel.high, 4),
                    "expected final balance");
  const std::string start_y = coordinate(money_panel.y(options.shared.initial_balance));
  // Comes before the markers, so that they are painted over the line.
  out << "<line x1=\"" << left << "\" y1=\"" << start_y << "\" x2=\"" << right << "\" y2=\""
      << start_y << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n";
  for (const double base_unit : x_ticks) {
    out << "<text x=\"" << coordinate(axis.x(base_unit)) << "\" y=\""
        << balance_panel_bottom + 20 << "\" text-anchor=\"middle\" class=\"base-unit-tick\">"
        << svg::tick_label(base_unit) << "</text>\n";
  }
  out << "<text x=\"" << (left + right) / 2 << "\" y=\"" << balance_panel_bottom + 42
      << "\" text-anchor=\"middle\">base unit"
      << (axis.logarithmic() ? " (logarithmic scale)" : "") << "</text>\n";

  write_markers(out, "p-goal", "P(goal)", solved, best, axis, goal_panel,
                [](const Candidate& candidate) { return candidate.odds->p_goal; });
  write_markers(out, "expected-final-balance", "expected final balance", solved, best, axis,
                money_panel,
                [](const Candidate& candidate) { return candidate.odds->expected_final_balance; });

  const double legend_top = balance_panel_bottom + 70;
  // The rows stand at 550 and 570 and the unsolved candidates at 590, which just fits the image
  // height of 600. Another row needs a larger `height`.
  svg::legend_row(out, left, legend_top,
                  {{dot(eligible_colour), "a base unit the search may choose"},
                   {ring(), "best " + number_text(best.base_unit) + ": P(goal) " +
                               svg::probability_text(best.odds->p_goal)},
                   {"<line x1=\"-8\" x2=\"8\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>",
                    "starting balance"}});
  svg::legend_row(out, left, legend_top + 20,
                  {{dot(ineligible_colour),
                    "larger than the goal, the balance or the stop-loss: the search scores it 0"}});
  if (!unsolved.empty()) {
    out << "<text x=\"" << left << "\" y=\"" << legend_top + 40
        << "\">Not drawn, no exact odds: " << unsolved << "</text>\n";
  }
  out << "</svg>\n";
}

}  // namespace varnel::odds
