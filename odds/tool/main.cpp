// varnel-odds: the exact odds of the Varnel progression for candidate base units.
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

// These two statuses are promised to the user in usage_text, so the numbers and that text must
// change together.
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

using Report = void (*)(std::ostream&, const varnel::odds::ToolOptions&,
                        const std::vector<varnel::odds::Candidate>&);

// Writes one image; false, with the reason on standard error, when the file cannot be.
bool write_image(const std::string& path, Report report, const varnel::odds::ToolOptions& options,
                 const std::vector<varnel::odds::Candidate>& candidates) {
  // The image is built in memory first, so the file is not touched until the report has finished.
  std::ostringstream image;
  report(image, options, candidates);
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
    // Skips the program name. The views point into argv, which lasts as long as the program, so
    // only the vector itself is temporary.
    options = parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "varnel-odds: " << error.what() << "\nTry 'varnel-odds --help'.\n";
    return exit_usage;
  }
  // Must come before the solving: parse_options returns early for --help and --version, with the
  // required settings never filled in.
  if (options.help) {
    std::cout << usage_text;
    return 0;
  }
  if (options.version) {
    std::cout << version_text;
    return 0;
  }
  const std::vector<Candidate> candidates = evaluate_candidates(options);
  // The reports need a best candidate to name, so the run ends here when none was solved, with one
  // reason per candidate on standard error.
  if (!any_solved(candidates)) {
    for (const Candidate& candidate : candidates) {
      std::cerr << "varnel-odds: cannot compute exact odds: " << candidate.unsolvable_reason
                << "\n";
    }
    return exit_failed;
  }
  // The order of the two tests decides nothing, since parse_options refuses --json together with
  // --csv.
  const Report report = options.json ? write_json : options.csv ? write_csv : write_table;
  report(std::cout, options, candidates);
  bool written = true;
  if (options.svg_path) {
    written = write_image(*options.svg_path, write_svg, options, candidates) && written;
  }
  if (options.histogram_path) {
    // write_image stands before the && so that it runs even when the first image failed; swapped,
    // a failed SVG would skip the histogram.
    written = write_image(*options.histogram_path, write_histogram, options, candidates) && written;
  }
  return written ? 0 : exit_failed;
}
