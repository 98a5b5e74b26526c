/*
 * Turns the argument list into a ToolOptions, or throws a UsageError that says what to change.
 * OptionReader walks the arguments, and parse_options matches each name and hands the reader to a
 * helper that takes the value, checks it and stores it. Rules for a single value are applied as it
 * is read; rules that join several options wait until the loop has ended, so options may come in
 * any order. Help and version cut the process short.
 */
#include "odds/tool/options.hpp"

#include "odds/solver/number_text.hpp"
#include "odds/tool/amount.hpp"

#include <charconv>
#include <string>

namespace varnel::odds {

// The limits quoted here are typed in by hand: the 200 repeats max_map_axis, and the bounds of the
// multiplier and of the sessions come from the setting rules. A change there needs a change here,
// and the exit statuses must match those main returns.
const std::string_view usage_text =
    "Usage: varnel-odds --balance B --goal G --stop-loss L\n"
    "                   (--base-unit U)... [--base-units FROM:TO:STEP]...\n"
    "                   [--table-max M] [--multiplier K] [--json | --csv] [--percent]\n"
    "                   [--distribution] [--svg FILE] [--histogram FILE]\n"
    "                   [--sessions N [--season-chart FILE]]\n"
    "                   [--map FILE --goals FROM:TO:STEP --stop-losses FROM:TO:STEP]\n"
    "\n"
    "Exact odds of the Varnel progression for each base unit: the probabilities of\n"
    "reaching the goal, of stopping at the stop-loss and of stopping at the table\n"
    "limit, the expected number of spins and the expected final balance, computed\n"
    "with the simulator's own rounding. Names the best base unit as the base-unit\n"
    "search would: the highest P(goal) among the base units at most the goal, the\n"
    "balance and the stop-loss, the earliest on a tie. A base unit whose odds cannot\n"
    "be computed exactly is listed with the reason.\n"
    "\n"
    "  --balance B           starting balance\n"
    "  --goal G              profit above the starting balance that ends a run\n"
    "  --stop-loss L         loss below the starting balance that the stakes must not pass\n"
    "  --base-unit U         a candidate base unit (repeatable)\n"
    "  --base-units F:T:S    candidates F, F+S, ... up to T (plain decimals)\n"
    "  --table-max M         largest stake per street; without it, no table limit\n"
    "  --multiplier K        what the stakes grow by after a loss, a whole number from 2\n"
    "                        to 20 (default 11, the strategy's own)\n"
    "  --json                print one JSON object, with the settings, instead of the table\n"
    "  --csv                 print the table as CSV, one row per base unit\n"
    "  --percent             the table's and the CSV's probabilities in percent (by\n"
    "                        default fractions of 1, as in JSON)\n"
    "  --distribution        also list each final balance with its probability (the\n"
    "                        table folds those below 1e-12 into one rest line)\n"
    "  --svg FILE            draw P(goal) and the expected final balance against the\n"
    "                        base unit into an SVG file\n"
    "  --histogram FILE      draw the final balances of the best base unit into an SVG file\n"
    "  --sessions N          also the season of N sessions (1 to 10000) for each base\n"
    "                        unit: runs one after another, each from the bankroll the one\n"
    "                        before left, while the bankroll covers the stop-loss\n"
    "  --season-chart FILE   draw the bankroll over the season of the best base unit into\n"
    "                        an SVG file (needs --sessions)\n"
    "  --map FILE            draw P(goal) of the best base unit over goals and stop-losses\n"
    "                        into an SVG file (needs --goals and --stop-losses)\n"
    "  --goals F:T:S         the map's goals F, F+S, ... up to T, at most 200 of them\n"
    "  --stop-losses F:T:S   the map's stop-losses, likewise\n"
    "  --version             print the version\n"
    "  --help                print this text\n"
    "\n"
    "Exit status: 0 when at least one base unit was solved and every file was written,\n"
    "2 for a bad command line, 1 when no base unit can be solved exactly or a file\n"
    "cannot be written.\n";

// The literals are joined at compile time, so the build must define VARNEL_VERSION as a quoted
// string.
const std::string_view version_text = "varnel-odds " VARNEL_VERSION "\n";

namespace {

// Bounds one --base-units range; the option may be repeated, and the sum over several ranges is
// not bounded by this.
constexpr std::size_t max_range_base_units = 10000;

// A cursor over the arguments. next() moves to an option, after which value() or expect_no_value()
// settles what belongs to it. It keeps a reference to the caller's vector and hands out views into
// it, so the vector must outlive the reader.
class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

  bool next() {
    if (position_ == arguments_.size()) {
      return false;
    }
    const std::string_view argument = arguments_[position_++];
    // Splits at the first '=' only, so "--svg=a=b.svg" gives the name "--svg" and the value
    // "a=b.svg". Arguments without two leading dashes are not split: "-h=1" stays whole and ends
    // as an unknown option.
    const std::size_t equals = argument.find('=');
    if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) {
      name_ = argument.substr(0, equals);
      attached_ = argument.substr(equals + 1);
    } else {
      name_ = argument;
      // Without the reset, an option written without '=' would take over the value attached to an
      // earlier one.
      attached_.reset();
    }
    return true;
  }

  std::string_view name() const { return name_; }

  std::string_view value() {
    // An attached value counts even when it is empty: "--svg=" yields an empty path here, not a
    // "needs a value" error.
    if (attached_) {
      return *attached_;
    }
    if (position_ == arguments_.size()) {
      throw UsageError(std::string(name_) + " needs a value");
    }
    // Takes the next argument whatever it looks like, so in "--goal --json" the text "--json" is
    // the goal's value. As this moves the cursor, call it once per option and keep the result.
    return arguments_[position_++];
  }

  void expect_no_value() const {
    // Refuses "--json=1" instead of silently dropping the "1".
    if (attached_) {
      throw UsageError(std::string(name_) + " takes no value");
    }
  }

 private:
  const std::vector<std::string_view>& arguments_;
  std::size_t position_ = 0;
  std::string_view name_;
  std::optional<std::string_view> attached_;
};

void set_once(std::optional<double>& amount, OptionReader& reader, Setting setting) {
  // A repeated option is an error even with the same value, and is reported before the second
  // value is read.
  if (amount) {
    throw UsageError(std::string(reader.name()) + " is given twice");
  }
  // The order in which the arguments are evaluated does not matter, because value() leaves the
  // name unchanged.
  amount = parse_amount(reader.value(), reader.name(), setting);
}

void set_path_once(std::optional<std::string>& path, OptionReader& reader) {
  if (path) {
    throw UsageError(std::string(reader.name()) + " is given twice");
  }
  path = std::string(reader.value());
}

void set_range_once(std::optional<AmountRange>& range, OptionReader& reader,
                    std::string_view amounts_name) {
  if (range) {
    throw UsageError(std::string(reader.name()) + " is given twice");
  }
  range = parse_amount_range(reader.value(), reader.name(), max_map_axis, amounts_name);
}

// A whole number within the rule of `setting`: the multiplier or the sessions.
void set_whole_once(std::optional<int>& whole_number, OptionReader& reader, Setting setting) {
  if (whole_number) {
    throw UsageError(std::string(reader.name()) + " is given twice");
  }
  const std::string_view text = reader.value();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12x" stops at the x, "2.5" at the point, and an empty or
  // too large number fails as well. from_chars also takes no leading '+'.
  const bool whole = !text.empty() && error == std::errc{} && end == text.data() + text.size();
  // Text that is no whole number is checked as 0.5, so that the setting's own rule supplies the
  // message. This relies on the rule refusing fractions; a setting without such a rule would store
  // the 0 or the partly read number.
  if (const auto rule = broken_rule(setting, whole ? value : 0.5)) {
    throw UsageError(std::string(reader.name()) + " " + *rule + ", got '" + std::string(text) +
                     "'");
  }
  whole_number = value;
}

double required(const std::optional<double>& setting, std::string_view name) {
  if (!setting) {
    throw UsageError(std::string(name) + " is required");
  }
  return *setting;
}

void add_base_units(std::vector<double>& base_units, const std::vector<double>& amounts,
                    std::string_view option, std::string_view text) {
  // Amounts are added in the order given, duplicates included. The message quotes the option's
  // full text, since an amount worked out from a range was never typed as such.
  for (const double amount : amounts) {
    if (const auto rule = broken_rule(Setting::base_unit, amount)) {
      throw UsageError(std::string(option) + " " + *rule + ", got '" + std::string(text) + "'");
    }
    base_units.push_back(amount);
  }
}

}  // namespace

ToolOptions parse_options(const std::vector<std::string_view>& arguments) {
  ToolOptions options;
  // Kept as optionals until the end, so that a setting that was not given can be told from one
  // that was, and a second one can be refused.
  std::optional<double> balance;
  std::optional<double> goal;
  std::optional<double> stop_loss;
  std::optional<int> multiplier;
  OptionReader reader(arguments);
  while (reader.next()) {
    const std::string_view name = reader.name();
    if (name == "--balance") {
      set_once(balance, reader, Setting::initial_balance);
    } else if (name == "--goal") {
      set_once(goal, reader, Setting::goal);
    } else if (name == "--stop-loss") {
      set_once(stop_loss, reader, Setting::max_loss);
    } else if (name == "--table-max") {
      set_once(options.shared.table_max, reader, Setting::table_max);
    } else if (name == "--multiplier") {
      set_whole_once(multiplier, reader, Setting::multiplier);
    } else if (name == "--base-unit") {
      // The text is read once into a variable because it is needed twice, for parsing and for the
      // error message, and a second value() could consume the next argument.
      const std::string_view text = reader.value();
      add_base_units(options.base_units, {parse_amount(text, name, Setting::base_unit)}, name,
                     text);
    } else if (name == "--base-units") {
      const std::string_view text = reader.value();
      add_base_units(options.base_units,
                     parse_amount_range(text, name, max_range_base_units, "base units").amounts(),
                     name, text);
    } else if (name == "--svg") {
      set_path_once(options.svg_path, reader);
    } else if (name == "--histogram") {
      set_path_once(options.histogram_path, reader);
    } else if (name == "--sessions") {
      set_whole_once(options.sessions, reader, Setting::sessions);
    } else if (name == "--season-chart") {
      set_path_once(options.season_chart_path, reader);
    } else if (name == "--map") {
      set_path_once(options.map_path, reader);
    } else if (name == "--goals") {
      set_range_once(options.map_goals, reader, "goals");
    } else if (name == "--stop-losses") {
      set_range_once(options.map_stop_losses, reader, "stop-losses");
    } else if (name == "--json") {
      reader.expect_no_value();
      options.json = true;
    } else if (name == "--csv") {
      reader.expect_no_value();
      options.csv = true;
    } else if (name == "--distribution") {
      reader.expect_no_value();
      options.distribution = true;
    } else if (name == "--percent") {
      reader.expect_no_value();
      options.percent = true;
    } else if (name == "--help" || name == "-h") {
      reader.expect_no_value();
      options.help = true;
      // Leaves at once: later arguments are not looked at and no setting is required. An error in
      // an earlier argument has already been thrown by then.
      return options;
    } else if (name == "--version") {
      reader.expect_no_value();
      options.version = true;
      return options;
    } else if (name.substr(0, 1) == "-") {
      // A negative number after an option does not get here, as value() has already consumed it:
      // "--goal -5" is judged as a goal.
      throw UsageError("unknown option '" + std::string(name) + "'");
    } else {
      throw UsageError("unexpected argument '" + std::string(name) + "'");
    }
  }
  options.shared.initial_balance = required(balance, "--balance");
  options.shared.goal = required(goal, "--goal");
  options.shared.max_loss = required(stop_loss, "--stop-loss");
  // Without --multiplier the default that OddsSettings brings along stays in place.
  options.shared.multiplier = multiplier.value_or(options.shared.multiplier);
  if (options.json && options.csv) {
    throw UsageError("give --json or --csv, not both");
  }
  if (options.json && options.percent) {
    throw UsageError("--percent is for the table and the CSV; JSON gives fractions of 1");
  }
  if (options.csv && options.distribution) {
    throw UsageError("--csv lists the base units only; use --json for the final balances");
  }
  if (options.base_units.empty()) {
    throw UsageError("give at least one --base-unit or --base-units");
  }
  if (options.season_chart_path && !options.sessions) {
    throw UsageError("--season-chart needs --sessions");
  }
  // Has to come after the shared settings are filled in above, since the season rule is checked
  // against them as a whole.
  if (options.sessions) {
    if (const auto broken = broken_season_rule(options.shared)) {
      throw UsageError("--stop-loss " + broken->rule + " for a season (--sessions), got '" +
                       number_text(broken->value) + "'");
    }
  }
  if (options.map_path && !(options.map_goals && options.map_stop_losses)) {
    throw UsageError("--map needs --goals and --stop-losses");
  }
  // Together with the check above, this ensures that map path, goals and stop-losses are either
  // all present or all absent, which main and write_map rely on when they dereference the ranges.
  if (!options.map_path && (options.map_goals || options.map_stop_losses)) {
    throw UsageError(options.map_goals ? "--goals is for --map" : "--stop-losses is for --map");
  }
  return options;
}

}  // namespace varnel::odds
