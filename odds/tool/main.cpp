// varnel-odds: the exact odds of the Varnel progression for candidate base units.
#include "odds/solver/odds_map.hpp"
#include "odds/tool/candidate.hpp"
#include "odds/tool/options.hpp"
#include "odds/tool/output_file.hpp"
#include "odds/tool/reports.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

using Report = void (*)(std::ostream&, const varnel::odds::ToolOptions&,
                        const std::vector<varnel::odds::Candidate>&);

// Writes one image; false, with the reason on standard error, when the file cannot be.
bool write_image(const std::string& path, const std::ostringstream& image) {
  if (const auto reason = varnel::odds::write_output_file(path, image.str())) {
    std::cerr << "varnel-odds: cannot write " << path << ": " << *reason << "\n";
    return false;
  }
  return true;
}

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
  // The check comes before the candidates are evaluated because parse_options returns at once on
  // --help and --version, with the required settings neither checked nor filled in.
  if (options.help) {
    std::cout << usage_text;
    return 0;
  }
  if (options.version) {
    std::cout << version_text;
    return 0;
  }
  const std::vector<Candidate> candidates = evaluate_candidates(options);
  // With no solved candidate there is nothing to rank, so the reasons go to standard error and
  // standard output stays empty.
  if (!any_solved(candidates)) {
    for (const Candidate& candidate : candidates) {
      std::cerr << "varnel-odds: cannot compute exact odds: " << candidate.unsolvable_reason
                << "\n";
    }
    return exit_failed;
  }
  // parse_options refuses --json together with --csv, so the order of these tests decides nothing.
  const Report report = options.json ? write_json : options.csv ? write_csv : write_table;
  report(std::cout, options, candidates);
  bool written = true;
  // The pairs refer to the paths inside `options` rather than copying them, so `options` must
  // outlive this array.
  const std::pair<const std::optional<std::string>&, Report> images[] = {
      {options.svg_path, write_svg},
      {options.histogram_path, write_histogram},
      {options.season_chart_path, write_season_chart}};
  for (const auto& [path, image_report] : images) {
    if (path) {
      std::ostringstream image;
      image_report(image, options, candidates);
      // write_image stands to the left of && so that it runs even after an earlier failure: each
      // requested image is tried, and one failure is enough for exit status 1.
      written = write_image(*path, image) && written;
    }
  }
  if (options.map_path) {
    const Candidate& best = candidates[best_candidate(candidates)];
    // A copy, because the shared settings lack the base unit, which differs by candidate.
    OddsSettings settings = options.shared;
    settings.base_unit = best.base_unit;
    std::ostringstream image;
    // parse_options accepts a map path only together with both ranges, so both optionals hold a
    // value here.
    write_map(image, options, best,
              solve_map(settings, options.map_goals->amounts(),
                        options.map_stop_losses->amounts()));
    written = write_image(*options.map_path, image) && written;
  }
  return written ? 0 : exit_failed;
}
