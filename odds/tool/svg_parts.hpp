// What the tool's SVG images share: number formats, round tick values, the plot's frame, its
// grid lines and ticks, a legend row and a text width good enough to keep labels apart.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::odds::svg {

// A coordinate with two decimals.
std::string coordinate(double value);

// A tick value as a short label: "0.5", "120", "1e+06".
std::string tick_label(double value);

// About `count` round values from `low` to `high`, 1, 2 or 5 times a power of ten apart.
std::vector<double> round_ticks(double low, double high, int count);

// A probability with six decimals, as the table shows it.
std::string probability_text(double probability);
// A probability in percent, two decimals: "72.30 %".
std::string percent_text(double probability);

// The width that `text` takes at the images' 12px sans-serif, a little generous.
double text_width(std::string_view text);

// The document start: size, white background, the title and the settings line below it.
void begin(std::ostream& out, double width, double height, std::string_view title,
           std::string_view subtitle);

// The plot's frame, from (left, top) to (right, bottom).
void frame(std::ostream& out, double left, double top, double right, double bottom);

// A grid line across the plot at height `y`, its `label` left of it; `css_class`, if any,
// names the label for the tests.
void grid_line(std::ostream& out, double left, double right, double y, std::string_view label,
               std::string_view css_class = {});

// A tick of the horizontal axis at `x`: a short mark down from `bottom`, its label below.
void bottom_tick(std::ostream& out, double x, double bottom, std::string_view label,
                 std::string_view css_class = {});

// A vertical axis label, turned to read upwards, centred between `top` and `bottom`.
void vertical_label(std::ostream& out, double x, double top, double bottom,
                    std::string_view text);

// One legend row, laid out left to right from `x` at baseline `y`: each entry is a sample
// mark (SVG drawn with its centre at 0,0) and its text.
struct LegendEntry {
  std::string mark;
  std::string text;
};
void legend_row(std::ostream& out, double x, double y, const std::vector<LegendEntry>& entries);

}  // namespace varnel::odds::svg
