// The fuzz target of varnel-odds's command line: the input's bytes, split at each NUL, are the
// arguments. parse_options refuses them with a UsageError (anything else it throws is a
// finding), or gives options that keep the tool's rules and that read back the same from the
// command line they stand for, written with each value apart ("--goal 5") and attached
// ("--goal=5"). A broken check prints what broke and aborts.
#include "odds/solver/setting_rules.hpp"
#include "odds/tool/options.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using varnel::odds::AmountRange;
using varnel::odds::Setting;
using varnel::odds::ToolOptions;

// Where a command line's base units stop being written out again: ranges give up to 10000
// each, and a round trip of millions costs seconds.
constexpr std::size_t max_round_trip_base_units = 10000;

// Unlike assert, this check stays in force when NDEBUG is defined. The abort is what makes the
// fuzzer record the input as a crash, so the message has to be printed before it.
void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_tool_options: %s\n", what);
    std::abort();
  }
}

// broken_rule's result converts to true when the value breaks the setting's rule, hence the
// negation. Whole-number settings such as the multiplier and the sessions pass through here as
// doubles too.
void require_rule_kept(Setting setting, double value) {
  require(!varnel::odds::broken_rule(setting, value), "a setting breaks its rule");
}

// Without a format or precision, to_chars writes the shortest text that reads back as exactly the
// same double, which is what lets same() compare amounts with ==. It picks the exponent form when
// that is shorter, so 100000 becomes 1e+05 and the parser has to accept such text. The longest
// result for a double takes 24 characters, so 32 are enough.
std::string amount_text(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  require(error == std::errc{}, "an amount has no shortest text");
  return std::string(text, end);
}

// A range's part, a whole number of millionths, as a plain decimal: 1500000 is 1.500000.
std::string range_part_text(std::uint64_t millionths) {
  constexpr std::uint64_t one = 1000000;
  std::string fraction = std::to_string(millionths % one);
  // to_string drops leading zeros, so they are put back: 1050000 leaves 50000, padded to 050000,
  // and the part reads 1.050000 rather than 1.50000. The divisor and max_decimals must agree,
  // since a fraction longer than max_decimals would wrap the unsigned subtraction.
  fraction.insert(0, AmountRange::max_decimals - fraction.size(), '0');
  return std::to_string(millionths / one) + "." + fraction;
}

std::string range_text(const AmountRange& range) {
  return range_part_text(range.from) + ":" + range_part_text(range.to) + ":" +
         range_part_text(range.step);
}

// The command line that `options` stands for.
std::vector<std::string> command_line(const ToolOptions& options, bool attached) {
  std::vector<std::string> arguments;
  const auto add = [&](const char* name, const std::string& value) {
    if (attached) {
      arguments.push_back(std::string(name) + "=" + value);
    } else {
      arguments.emplace_back(name);
      arguments.push_back(value);
    }
  };
  add("--balance", amount_text(options.shared.initial_balance));
  add("--goal", amount_text(options.shared.goal));
  add("--stop-loss", amount_text(options.shared.max_loss));
  // An unset limit is left out rather than written as some number, so that reading back must leave
  // it unset as well.
  if (options.shared.table_max) {
    add("--table-max", amount_text(*options.shared.table_max));
  }
  add("--multiplier", std::to_string(options.shared.multiplier));
  // Base units that came from a range are written one by one, in their stored order, because
  // same() compares the vectors element by element.
  for (const double base_unit : options.base_units) {
    add("--base-unit", amount_text(base_unit));
  }
  const std::pair<bool, const char*> flags[] = {{options.json, "--json"},
                                                {options.csv, "--csv"},
                                                {options.distribution, "--distribution"},
                                                {options.percent, "--percent"}};
  // Flags take no value, so they bypass add and look the same in both the apart and the attached
  // form.
  for (const auto& [given, name] : flags) {
    if (given) {
      arguments.emplace_back(name);
    }
  }
  if (options.svg_path) {
    add("--svg", *options.svg_path);
  }
  if (options.histogram_path) {
    add("--histogram", *options.histogram_path);
  }
  if (options.sessions) {
    add("--sessions", std::to_string(*options.sessions));
  }
  if (options.season_chart_path) {
    add("--season-chart", *options.season_chart_path);
  }
  // The two ranges are dereferenced on the strength of map_path alone; the fuzz entry point has
  // already required that all three are present or absent together.
  if (options.map_path) {
    add("--map", *options.map_path);
    add("--goals", range_text(*options.map_goals));
    add("--stop-losses", range_text(*options.map_stop_losses));
  }
  return arguments;
}

// Equality is exact, with no tolerance, and a NaN amount would count as a difference. A new field
// in ToolOptions needs a line here and one in command_line, or the round trip won't notice when it
// is lost.
bool same(const ToolOptions& left, const ToolOptions& right) {
  return left.shared.initial_balance == right.shared.initial_balance &&
         left.shared.goal == right.shared.goal && left.shared.max_loss == right.shared.max_loss &&
         left.shared.table_max == right.shared.table_max &&
         left.shared.multiplier == right.shared.multiplier &&
         left.base_units == right.base_units && left.json == right.json &&
         left.csv == right.csv && left.distribution == right.distribution &&
         left.percent == right.percent && left.svg_path == right.svg_path &&
         left.histogram_path == right.histogram_path && left.sessions == right.sessions &&
         left.season_chart_path == right.season_chart_path && left.map_path == right.map_path &&
         left.map_goals == right.map_goals && left.map_stop_losses == right.map_stop_losses &&
         left.help == right.help &&
         left.version == right.version;
}

// Only UsageError becomes an empty result; any other exception passes through and ends the run as
// a finding.
std::optional<ToolOptions> parsed(const std::vector<std::string_view>& arguments) {
  try {
    return varnel::odds::parse_options(arguments);
  } catch (const varnel::odds::UsageError& error) {
    require(*error.what() != '\0', "a refusal says nothing");
    return std::nullopt;
  }
}

void check_round_trip(const ToolOptions& options, bool attached) {
  // The views handed to the parser point into these strings, so the vector is kept in a named
  // variable that outlives the call.
  const std::vector<std::string> written = command_line(options, attached);
  const std::optional<ToolOptions> again =
      parsed(std::vector<std::string_view>(written.begin(), written.end()));
  require(again.has_value(), "the options' own command line is refused");
  require(same(options, *again), "the options' own command line reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> arguments;
  // For the bytes --goal, NUL, 5, the first pass finds the NUL at 6, takes characters 0 to 5 and
  // moves start to 7; the second finds none, and substr clamps the oversized length to take the
  // final 5. A trailing NUL yields a last empty argument, while empty input yields no arguments.
  for (std::size_t start = 0; !input.empty();) {
    const std::size_t end = input.find('\0', start);
    arguments.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  const std::optional<ToolOptions> options = parsed(arguments);
  if (!options) {
    return 0;
  }
  // Matches a whole argument at any position, including one that serves as another option's value.
  const auto given = [&](std::string_view name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
  };
  // These answers end here, before the setting rules and the round trip: command_line writes
  // neither flag, so the options could not read back the same.
  if (options->help || options->version) {
    require(options->help != options->version, "both --help and --version are answered");
    require(options->help ? given("--help") || given("-h") : given("--version"),
            "help or version without being asked");
    return 0;
  }
  require_rule_kept(Setting::initial_balance, options->shared.initial_balance);
  require_rule_kept(Setting::goal, options->shared.goal);
  require_rule_kept(Setting::max_loss, options->shared.max_loss);
  if (options->shared.table_max) {
    require_rule_kept(Setting::table_max, *options->shared.table_max);
  }
  require_rule_kept(Setting::multiplier, options->shared.multiplier);
  require(!options->base_units.empty(), "no base unit");
  for (const double base_unit : options->base_units) {
    require_rule_kept(Setting::base_unit, base_unit);
  }
  require(!(options->json && options->csv), "both --json and --csv");
  require(!(options->json && options->percent), "--percent with --json");
  require(!(options->csv && options->distribution), "--distribution with --csv");
  if (options->sessions) {
    require_rule_kept(Setting::sessions, *options->sessions);
    require(!varnel::odds::broken_season_rule(options->shared),
            "a season whose stop-loss the bankroll does not cover");
  }
  require(!options->season_chart_path || options->sessions, "a season chart without sessions");
  require(options->map_path.has_value() == options->map_goals.has_value() &&
              options->map_path.has_value() == options->map_stop_losses.has_value(),
          "a map without its goals and stop-losses, or those without a map");
  for (const auto& range : {options->map_goals, options->map_stop_losses}) {
    if (range) {
      // The order matters: the short-circuit keeps size() from being asked of a range with a zero
      // step or reversed ends, and the size is bounded before amounts() is walked below.
      require(range->step > 0 && range->from <= range->to &&
                  range->size() <= varnel::odds::max_map_axis,
              "a map axis out of its bounds");
      for (const double amount : range->amounts()) {
        require_rule_kept(Setting::goal, amount);  // the goal's rule is the stop-loss's
      }
    }
  }
  // The limit counts base units after ranges are expanded, and only the round trip is skipped
  // above it; the checks before this point have run on every accepted input.
  if (options->base_units.size() <= max_round_trip_base_units) {
    check_round_trip(*options, false);
    check_round_trip(*options, true);
  }
  return 0;
}
