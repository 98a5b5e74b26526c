/*
 * Formats numbers and writes SVG fragments straight to a stream. The functions keep no state
 * between calls, so the caller decides the order, and with it what is painted over what. A
 * document starts with begin(), which leaves the svg element open, and the caller writes the
 * closing tag after its last fragment. Positions that are computed go through coordinate(), while
 * plot edges are streamed as they are.
 */
#include "odds/tool/svg_parts.hpp"

#include <cmath>
#include <cstdio>

namespace varnel::odds::svg {

std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Values within 1e-12 of zero print as "0", which also covers negative zero and the tiny
// remainders of rounding.
std::string tick_label(double value) {
  char text[32];
  // Ticks are round: six digits show any of them, and %g drops the trailing zeros.
  std::snprintf(text, sizeof text, "%.6g", std::fabs(value) < 1e-12 ? 0.0 : value);
  return text;
}

std::vector<double> round_ticks(double low, double high, int count) {
  const double rough = (high - low) / count;
  // Written as a negation so that NaN ends here too, along with an empty or reversed range; the
  // logarithm below needs a positive number.
  if (!(rough > 0)) {
    return {low};
  }
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // The smallest of 1, 2, 5 and 10 times the power that is not below the rough step. From 848 to
  // 1112 with count 6 the rough step is 44, the power 10 and the step 50, which gives 850, 900 and
  // so on to 1100.
  const double step = rough <= power       ? power
                      : rough <= 2 * power ? 2 * power
                      : rough <= 5 * power ? 5 * power
                                           : 10 * power;
  std::vector<double> ticks;
  // Each tick is a multiple of the step rather than a running sum, so rounding errors do not pile
  // up. The tolerance keeps a last tick that rounding lifts just above `high`: 3 * 0.1 comes out
  // slightly over 0.3.
  for (double index = std::ceil(low / step); index * step <= high * (1 + 1e-12); ++index) {
    ticks.push_back(index * step);
  }
  return ticks;
}

namespace {

// Brings its own leading space, so that callers can append it right after another attribute, and
// nothing at all when there is no class.
std::string class_attribute(std::string_view css_class) {
  return css_class.empty() ? std::string() : " class=\"" + std::string(css_class) + "\"";
}

}  // namespace

void frame(std::ostream& out, double left, double top, double right, double bottom) {
  out << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << right - left
      << "\" height=\"" << bottom - top << "\" fill=\"none\" stroke=\"#333\"/>\n";
}

void grid_line(std::ostream& out, double left, double right, double y, std::string_view label,
               std::string_view css_class) {
  const std::string at = coordinate(y);
  // The label ends 8 to the left of the plot, and `dy` lowers its baseline so that the digits
  // stand centred on the line.
  out << "<line x1=\"" << left << "\" y1=\"" << at << "\" x2=\"" << right << "\" y2=\"" << at
      << "\" stroke=\"#e4e4e4\"/>\n<text x=\"" << left - 8 << "\" y=\"" << at
      << "\" dy=\"4\" text-anchor=\"end\"" << class_attribute(css_class) << ">" << label
      << "</text>\n";
}

void bottom_tick(std::ostream& out, double x, double bottom, std::string_view label,
                 std::string_view css_class) {
  const std::string at = coordinate(x);
  out << "<line x1=\"" << at << "\" y1=\"" << bottom << "\" x2=\"" << at << "\" y2=\""
      << bottom + 5 << "\" stroke=\"#333\"/>\n<text x=\"" << at << "\" y=\"" << bottom + 20
      << "\" text-anchor=\"middle\"" << class_attribute(css_class) << ">" << label
      << "</text>\n";
}

std::string probability_text(double probability) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", probability);
  return text;
}

std::string percent_text(double probability) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", 100 * probability);
  return text;
}

// Counts bytes, so a character of several bytes in UTF-8 is taken as wider than it is.
double text_width(std::string_view text) {
  return 7.0 * static_cast<double>(text.size());
}

void begin(std::ostream& out, double width, double height, std::string_view title,
           std::string_view subtitle) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>" << title << ": " << subtitle << "</title>\n"
      << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\"white\"/>\n"
      << "<text x=\"" << width / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
      << title << "</text>\n"
      << "<text x=\"" << width / 2 << "\" y=\"42\" text-anchor=\"middle\" fill=\"#555\">"
      << subtitle << "</text>\n";
}

void vertical_label(std::ostream& out, double x, double top, double bottom,
                    std::string_view text) {
  out << "<text transform=\"translate(" << coordinate(x) << " " << coordinate((top + bottom) / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">" << text << "</text>\n";
}

void legend_row(std::ostream& out, double x, double y, const std::vector<LegendEntry>& entries) {
  out << "<g class=\"legend\">\n";
  for (const LegendEntry& entry : entries) {
    // A mark reaching from -8 to 8 starts exactly at `x` once moved by 8. Raising it by 4 from the
    // baseline puts it at the middle of the letters.
    out << "<g transform=\"translate(" << coordinate(x + 8) << " " << coordinate(y - 4) << ")\">"
        << entry.mark << "</g>\n<text x=\"" << coordinate(x + 22) << "\" y=\"" << coordinate(y)
        << "\">" << entry.text << "</text>\n";
    // 22 up to the text, the text's own width, then a gap of 24: "median" is taken as 42 wide, so
    // the next entry starts 88 further on. Rows do not wrap.
    x += 22 + text_width(entry.text) + 24;
  }
  out << "</g>\n";
}

}  // namespace varnel::odds::svg
