// varnel-odds: the exact odds of the Varnel progression for candidate base units.
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "odds/tool/candidate.hpp"
#include "odds/tool/options.hpp"
#include "odds/tool/reports.hpp"
#include "odds/tool/usage_error.hpp"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel::odds;
  ToolOptions options;
  try {
    options = parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "varnel-odds: " << error.what() << "\nTry 'varnel-odds --help'.\n";
    return exit_usage;
  }
  if (options.help) {
    std::cout << usage_text;
    return 0;
  }
  std::vector<Candidate> candidates;
  try {
    candidates = evaluate_candidates(options);
  } catch (const UnsolvableSettings& error) {
    std::cerr << "varnel-odds: cannot compute exact odds: " << error.what() << "\n";
    return exit_failed;
  }
  if (options.json) {
    write_json(std::cout, options, candidates);
  } else {
    write_table(std::cout, options, candidates);
  }
  if (options.svg_path) {
    std::ofstream svg(*options.svg_path, std::ios::binary);
    write_svg(svg, options, candidates);
    svg.close();
    if (!svg) {
      std::cerr << "varnel-odds: cannot write " << *options.svg_path << "\n";
      return exit_failed;
    }
  }
  return 0;
}
