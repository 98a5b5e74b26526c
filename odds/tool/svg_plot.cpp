// P(goal) against the base unit as a self-contained SVG image: one point per candidate,
// joined in ascending base unit, the best one marked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "odds/number_text.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/settings_line.hpp"

namespace varnel::odds {

namespace {

constexpr double width = 720;
constexpr double height = 440;
constexpr double left = 70;
constexpr double right = width - 30;
constexpr double top = 60;
constexpr double bottom = height - 60;

std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

class Axes {
 public:
  explicit Axes(const std::vector<Candidate>& candidates) {
    const auto [lowest, highest] = std::minmax_element(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.base_unit < b.base_unit; });
    low_ = lowest->base_unit;
    high_ = highest->base_unit;
    if (low_ == high_) {  // one base unit: centre it
      low_ -= low_ / 2;
      high_ += high_ / 2;
    }
  }
  double x(double base_unit) const { return left + (base_unit - low_) / (high_ - low_) * (right - left); }
  static double y(double probability) { return bottom - probability * (bottom - top); }
  double low() const { return low_; }
  double high() const { return high_; }

 private:
  double low_;
  double high_;
};

void write_grid(std::ostream& out, const Axes& axes) {
  for (int quarter = 0; quarter <= 4; ++quarter) {
    const std::string y = coordinate(Axes::y(quarter / 4.0));
    out << "<line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << right << "\" y2=\"" << y
        << "\" stroke=\"#ddd\"/>\n<text x=\"" << left - 8 << "\" y=\"" << y
        << "\" dy=\"4\" text-anchor=\"end\">" << number_text(quarter / 4.0) << "</text>\n";
  }
  // About five ticks, 1, 2 or 5 times a power of ten apart.
  const double rough = (axes.high() - axes.low()) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double step = rough <= power ? power
                      : rough <= 2 * power ? 2 * power
                      : rough <= 5 * power ? 5 * power
                                           : 10 * power;
  for (double tick = std::ceil(axes.low() / step); tick * step <= axes.high(); ++tick) {
    const double base_unit = tick * step;
    char label[32];
    std::snprintf(label, sizeof label, "%.6g", base_unit);
    const std::string x = coordinate(axes.x(base_unit));
    out << "<line x1=\"" << x << "\" y1=\"" << bottom << "\" x2=\"" << x << "\" y2=\""
        << bottom + 5 << "\" stroke=\"#333\"/>\n<text x=\"" << x << "\" y=\"" << bottom + 20
        << "\" text-anchor=\"middle\">" << label << "</text>\n";
  }
  out << "<polyline points=\"" << left << "," << top << " " << left << "," << bottom << " "
      << right << "," << bottom << "\" fill=\"none\" stroke=\"#333\"/>\n"
      << "<text x=\"" << (left + right) / 2 << "\" y=\"" << height - 18
      << "\" text-anchor=\"middle\">base unit</text>\n"
      << "<text transform=\"translate(18 " << (top + bottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\">P(goal)</text>\n";
}

}  // namespace

void write_svg(std::ostream& out, const ToolOptions& options,
               const std::vector<Candidate>& candidates) {
  const Axes axes(candidates);
  const std::string settings = settings_line(options);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>Exact P(goal) by base unit: " << settings << "</title>\n"
      << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\"white\"/>\n"
      << "<text x=\"" << width / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
      << "Exact P(goal) by base unit</text>\n"
      << "<text x=\"" << width / 2 << "\" y=\"42\" text-anchor=\"middle\" fill=\"#555\">"
      << settings << "</text>\n";
  write_grid(out, axes);

  std::vector<const Candidate*> ascending;
  for (const Candidate& candidate : candidates) {
    ascending.push_back(&candidate);
  }
  std::stable_sort(ascending.begin(), ascending.end(), [](const Candidate* a, const Candidate* b) {
    return a->base_unit < b->base_unit;
  });
  out << "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"";
  for (const Candidate* candidate : ascending) {
    out << (candidate == ascending.front() ? "" : " ") << coordinate(axes.x(candidate->base_unit))
        << "," << coordinate(Axes::y(candidate->odds.p_goal));
  }
  out << "\"/>\n";
  for (const Candidate* candidate : ascending) {
    out << "<circle cx=\"" << coordinate(axes.x(candidate->base_unit)) << "\" cy=\""
        << coordinate(Axes::y(candidate->odds.p_goal)) << "\" r=\"3.5\" fill=\""
        << (candidate->eligible ? "#1f77b4" : "#bbb") << "\"><title>base unit "
        << number_text(candidate->base_unit) << ": P(goal) " << number_text(candidate->odds.p_goal)
        << "</title></circle>\n";
  }
  const Candidate& best = candidates[best_candidate(candidates)];
  const std::string best_x = coordinate(axes.x(best.base_unit));
  const std::string best_y = coordinate(Axes::y(best.odds.p_goal));
  out << "<circle cx=\"" << best_x << "\" cy=\"" << best_y
      << "\" r=\"6\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\"/>\n"
      << "<text x=\"" << best_x << "\" y=\"" << best_y << "\" dy=\"-12\" text-anchor=\"middle\" "
      << "fill=\"#d62728\">best " << number_text(best.base_unit) << "</text>\n"
      << "</svg>\n";
}

}  // namespace varnel::odds
