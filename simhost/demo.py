"""The plug-in end to end on the simulated table, in one command (scripts/demo runs it after
the build): install the strategy into a copy of the sample host UI, weigh the chances, play
one live run with a line per spin, and say where its records are."""

import os
import signal
import sys

EXIT_INTERRUPTED = 130  # what a shell reports for a program that Ctrl-C ended
INTERRUPTED_AT_START = "\nInterrupted before the live run began."
# scripts/demo checks the options before its build, and says the line itself then.
CHECKING_OPTIONS = "--check-options" in sys.argv


def interrupted_at_start(signum, frame):
    # Nothing is open yet, so the process ends here: a SystemExit raised by a handler that
    # runs inside a finalizer or a weakref callback (as an import's may) would be dropped.
    if not CHECKING_OPTIONS:
        print(INTERRUPTED_AT_START, flush=True)
    os._exit(EXIT_INTERRUPTED)


if __name__ == "__main__":
    # Ctrl-C while the imports below load ends as it does once main() runs.
    signal.signal(signal.SIGINT, interrupted_at_start)

import argparse  # noqa: E402
import difflib  # noqa: E402
import pathlib  # noqa: E402
import shutil  # noqa: E402
import time  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
SIMHOST = ROOT / "simhost"
SAMPLE_UI = ROOT / "installer" / "sample_ui"
HOST_VERSION = "simhost 1"

# Dravik and sparkel load as top-level modules from simhost/, their parts as simhost.*.
sys.path[:0] = [str(SIMHOST), str(ROOT)]

import Dravik  # noqa: E402 - the simulated host, found before Varnel looks for it
import sparkel  # noqa: E402
from simhost.game_rules import STAKE_GROWTH, TABLE_STREETS  # noqa: E402
from simhost.host import KeptRecords  # noqa: E402
from simhost.money import form_amount, to_cents  # noqa: E402
from simhost.odds_text import (FASTER_GROWTH, expected_result, percent,  # noqa: E402
                               profit_or_loss)
from simhost.settings import load_settings  # noqa: E402
from simhost.stop_reason import STOP_LOSS, SpinTally  # noqa: E402
from simhost.text_fields import refused_character  # noqa: E402


# The amount options and the settings whose rules (varnel_odds.setting_refusal, the rules of
# the odds module and of varnel-odds) they keep, in the words varnel-odds uses.
RULED_OPTIONS = {"--balance": "initial_balance", "--goal": "goal", "--stop-loss": "max_loss",
                 "--base-unit": "base_unit", "--table-limit": "table_max"}


def ruled_amounts(parser, arguments):
    """Turns the amount options' texts into amounts, refusing one that breaks its rule (all
    but a text that is no number go unchecked where varnel_odds is not built: the plug-in
    then meets them as the host would hand them over), and a stop-loss above the balance:
    the table gives no credit."""
    try:
        import varnel_odds
    except ModuleNotFoundError:
        varnel_odds = None
    for option, setting in RULED_OPTIONS.items():
        name = option[2:].replace("-", "_")
        text = getattr(arguments, name)
        if text is None:
            continue
        value = form_amount(text)
        if value is None:
            rule = "takes a number"
        else:
            rule = varnel_odds and varnel_odds.setting_refusal(setting, value)
        if rule is not None:
            parser.error(f"{option} {rule}, got '{text}'")
        setattr(arguments, name, value)
    if arguments.stop_loss > arguments.balance:
        parser.error(f"--stop-loss {arguments.stop_loss} is above --balance {arguments.balance}: "
                     f"the table gives no credit")


def make_parser():
    table = load_settings()
    # Named as a person runs it: bash scripts/demo.
    parser = argparse.ArgumentParser(
        prog="scripts/demo", description="Play the Varnel strategy on a simulated roulette table.")
    parser.add_argument("--seed", type=int,
                        help=f"seed of the wheel (default: {table.seed}, from table.toml)")
    parser.add_argument("--balance", default="500",
                        help="starting balance (default: %(default)s)")
    parser.add_argument("--goal", default="20",
                        help="profit goal (default: %(default)s)")
    parser.add_argument("--stop-loss", default="200",
                        help="how far the balance may fall below the start "
                             "(default: %(default)s)")
    parser.add_argument("--base-unit", default="0.1",
                        help="stake on each street at the first level (default: %(default)s)")
    parser.add_argument("--street", type=int, default=7, choices=range(1, TABLE_STREETS + 1),
                        metavar=f"1..{TABLE_STREETS}",
                        help="the street to leave open (default: %(default)s)")
    parser.add_argument("--table-limit",
                        help=f"largest stake on one street (default: {table.street_limit}, "
                             f"from table.toml)")
    parser.add_argument("--config", type=pathlib.Path,
                        help="table settings in the form of simhost/table.toml, replacing its "
                             "values (default: none)")
    parser.add_argument("--real-time", action="store_true", default=None,
                        help="play on the wall clock: about half a minute per spin (default: "
                             f"{'on' if table.real_time else 'off'}, from table.toml)")
    parser.add_argument("--to", default="player@example.org",
                        help="recipient of the summary e-mail (default: %(default)s)")
    parser.add_argument("--build-dir", type=pathlib.Path,
                        default=pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build")),
                        help="the build folder, with modules/ (default: %(default)s)")
    parser.add_argument("--data-dir", type=pathlib.Path,
                        help="stands for APPDATA (default: BUILD_DIR/demo)")
    # scripts/demo checks the options this way before it builds.
    parser.add_argument("--check-options", action="store_true", help=argparse.SUPPRESS)
    web = parser.add_argument_group("the console", "the host's page in a browser, served on "
                                    "127.0.0.1, with the odds and the live run beside the form")
    web.add_argument("--web", action="store_true",
                     help="serve the console until Ctrl-C instead of playing one run here "
                          "(default: off)")
    web.add_argument("--port", type=port_number, default=8765,
                     help="its port; 0 takes a free one (default: %(default)s)")
    web.add_argument("--speed", type=spin_rate, default=3,
                     help="spins a second of the virtual table (default: %(default)s; "
                          "--real-time plays at the table's own pace)")
    return parser


def port_number(text):
    port = int(text)
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"{text} is no port: 0 to 65535")
    return port


def spin_rate(text):
    rate = float(text)
    if not 0.01 <= rate <= 1000:
        raise argparse.ArgumentTypeError(f"{text} spins a second: take 0.01 to 1000")
    return rate


def shown(path):
    """A path as a person in the current folder would type it."""
    path = pathlib.Path(path).resolve()
    return path.relative_to(pathlib.Path.cwd()) if path.is_relative_to(pathlib.Path.cwd()) else path


def heading(text):
    print(f"\n== {text} ==")


def install_strategy(data_dir):
    """Installs the strategy into a fresh copy of the sample UI and prints what it added."""
    heading("Installing the strategy into a copy of the sample host UI")
    ui_copy = data_dir / "host_ui"
    shutil.rmtree(ui_copy, ignore_errors=True)
    shutil.copytree(SAMPLE_UI, ui_copy)
    sys._MEIPASS = str(ui_copy)
    try:
        import Add_strategy_Varnel  # noqa: F401 - importing it installs
    finally:
        del sys._MEIPASS
    for name in ("index.html", "scripts.js"):
        before = (SAMPLE_UI / name).read_text().splitlines()
        after = (ui_copy / name).read_text().splitlines()
        print(f"{shown(ui_copy / name)}:")
        for group in difflib.SequenceMatcher(None, before, after).get_grouped_opcodes(0):
            for tag, _, _, first, last in group:
                if tag in ("insert", "replace"):
                    print(f"  after line {first}:")
                    for line in after[first:last]:
                        print(f"  + {line}")


class OddsUnavailable(Exception):
    """The exact odds cannot be had; the text says why."""


def exact_odds(arguments, base_units, table_max=None, multiplier=STAKE_GROWTH):
    """The exact odds of ``base_units`` from the varnel_odds module, in this process:
    {"candidates": [...], "best": ..., "score": ...}, each candidate with its odds or with
    "unsolvable" and the reason, the best chosen among those solved as the base-unit search
    chooses, with the score it gets there. Raises OddsUnavailable when none can be solved or
    the module is not built."""
    try:
        import varnel_odds
    except ModuleNotFoundError:
        raise OddsUnavailable(f"varnel_odds is not built in {arguments.build_dir / 'modules'}")
    settings = (arguments.balance, arguments.goal, arguments.stop_loss, table_max)
    candidates = []
    for base_unit in base_units:
        try:
            odds = varnel_odds.odds(base_unit, *settings, multiplier=multiplier)
        except ValueError as error:
            candidates.append({"base_unit": base_unit, "unsolvable": str(error)})
        else:
            candidates.append({"base_unit": base_unit,
                               **{field: getattr(odds, field) for field in odds.__match_args__}})
    solved = [entry["base_unit"] for entry in candidates if "unsolvable" not in entry]
    if not solved:
        raise OddsUnavailable(candidates[0]["unsolvable"])
    best, score = varnel_odds.best_base_unit(solved, *settings, multiplier=multiplier)
    return {"candidates": candidates, "best": best, "score": score}


def counted(number, noun):
    """``number`` and ``noun``, plural unless it is one."""
    return f"{number} {noun}" if number == 1 else f"{number} {noun}s"


def column_percent(probability):
    """A probability in percent, right-aligned in the width of "100.00 %"."""
    return f"{percent(probability):>8}"


def candidate(answer, base_unit):
    return next(entry for entry in answer["candidates"] if entry["base_unit"] == base_unit)


def exact_line(answer, base_unit, initial_balance, spins=False):
    """P(goal) and the expected profit or loss of ``base_unit`` (and with ``spins`` the
    expected number of spins), or why there are none."""
    entry = candidate(answer, base_unit)
    if "unsolvable" in entry:
        return f"none, {entry['unsolvable']}"
    line = (f"{column_percent(entry['p_goal'])}  "
            f"{expected_result(entry['expected_final_balance'], initial_balance)}")
    return f"{line}, about {entry['expected_spins']:.0f} spins" if spins else line


def what_if(faster, exact, base_unit, initial_balance):
    """P(goal) and the expected loss per run with stakes growing one step faster, beside the
    loss at the strategy's own growth."""
    line = exact_line(faster, base_unit, initial_balance)
    usual = candidate(exact, base_unit)
    if "unsolvable" in usual:
        return line
    at_stake_growth = profit_or_loss(usual["expected_final_balance"], initial_balance,
                                     per_run=False)
    return f"{line} (x{STAKE_GROWTH}: {at_stake_growth})"


def show_chances(Varnel, settings, arguments):
    heading("Chances of reaching the goal")
    balance, goal, stop_loss, base_unit = (arguments.balance, arguments.goal,
                                           arguments.stop_loss, arguments.base_unit)
    print(f"Base unit {base_unit}, balance {balance}, goal {goal}, stop-loss {stop_loss}.")
    estimate = Varnel.Varnel_Percentage(base_unit, balance, goal, stop_loss, False)
    best_unit, best_estimate = Varnel.Varnel_Optimal_Base_Unit(
        settings.casino, settings.table, settings.currency, balance, goal, stop_loss)
    candidates = Dravik.get_base_units(settings.casino, settings.table, settings.currency)
    asked = list(dict.fromkeys([base_unit, *candidates]))
    try:
        exact = exact_odds(arguments, asked)
    except OddsUnavailable as error:
        exact, reason = None, str(error)
    try:
        at_table = exact_odds(arguments, [base_unit], settings.street_limit)
    except OddsUnavailable as error:
        at_table, table_reason = None, str(error)
    try:
        faster = exact_odds(arguments, [base_unit], multiplier=FASTER_GROWTH)
    except OddsUnavailable as error:
        faster, faster_reason = None, str(error)

    print(f"  estimate, Varnel_Percentage (10000 runs): {estimate:6.2f} %")
    if exact is None:
        print(f"  exact odds: none, {reason}")
    else:
        print(f"  exact, varnel_odds:                       "
              f"{exact_line(exact, base_unit, balance, spins=True)}")
        at_table_line = (exact_line(at_table, base_unit, balance) if at_table is not None
                         else f"none, {table_reason}")
        label = f"exact at this table's street limit {settings.street_limit}:"
        print(f"  {label:<42}{at_table_line}")
        what_if_line = (what_if(faster, exact, base_unit, balance)
                        if faster is not None else f"none, {faster_reason}")
        what_if_label = f"what if the stakes grew x{FASTER_GROWTH}, not x{STAKE_GROWTH}:"
        print(f"  {what_if_label:<42}{what_if_line}")
    print(f"Best base unit among the table's {', '.join(map(str, candidates))}:")
    print(f"  estimate, Varnel_Optimal_Base_Unit: {best_unit} with {best_estimate:.2f} %")
    if exact is not None:
        best = candidate(exact, exact["best"])
        line = (f"  exact, varnel_odds:                 {best['base_unit']} with "
                f"{100 * exact['score']:.2f} %  "
                f"{expected_result(best['expected_final_balance'], balance)}")
        if exact["score"] != best["p_goal"]:
            # As the estimate does, the search scores it 0: no candidate is eligible.
            line += (f" (scored 0 as larger than the goal, the balance or the stop-loss; "
                     f"P(goal) {percent(best['p_goal'])})")
        print(line)


class SpinPrinter(SpinTally):
    """Prints one line per spin as the plug-in reads its number, with the table's own
    account of the balance."""

    def __call__(self, bet):
        if not self.played:
            print(f"{'spin':>5} {'level':>5} {'stake':>10} {'number':>6}  {'':4} "
                  f"{'balance':>10}")
        level = self.add(bet)
        print(f"{self.spins:>5} {'?' if level is None else level:>5} {bet.staked / 100:>10.2f} "
              f"{bet.number:>6}  {'win' if bet.paid else 'loss':4} {self.account / 100:>10.2f}",
              flush=True)

    def summary(self):
        """The run so far in one line."""
        return (f"{counted(self.spins, 'spin')} played; the table's account stands at "
                f"{self.account / 100:.2f} (started at {self.initial_account / 100:.2f})")


def play(Varnel, settings, arguments):
    """Plays one live run and reports it. Ctrl-C at any moment of it ends with one line
    that says what the host's records kept of the run, and 130."""
    heading("One live run")
    host = Dravik.open_table(settings, balance=arguments.balance)
    kept = KeptRecords(host)
    Dravik.bind_clock(Varnel)
    # The host saves its form on Start; the plug-in reads the street from it.
    host.save_form({"option_menu_strategy": ["Varnel"],
                    "option_menu_ST_varnel": [str(arguments.street)],
                    "max_loss": [str(arguments.stop_loss)]})
    print(f"{settings.casino}, {settings.table}: street {arguments.street} left open, "
          f"chips {', '.join(map(str, settings.chips))}, street limit {settings.street_limit}, "
          f"{'real' if settings.real_time else 'virtual'} time.")
    # The host's form holds these; the plug-in passes the window only the starting balance.
    sparkel.show_form_lines(goal_line=arguments.balance + arguments.goal,
                            stop_loss_line=arguments.balance - arguments.stop_loss)
    printer = SpinPrinter(arguments.base_unit, arguments.balance)
    host.table.result_listeners.append(printer)
    started = time.perf_counter()
    try:
        Varnel.Varnel_Strategy(settings.casino, settings.table, settings.currency,
                               arguments.base_unit, arguments.balance, arguments.goal,
                               arguments.stop_loss, 0, arguments.to, HOST_VERSION, True)
        report(host, printer, time.perf_counter() - started, settings, arguments)
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second press waits for the line
        sparkel.show_stopped("varnel")
        print(f"\nInterrupted: {printer.summary()}; the run was {kept.summary()}.")
        sys.exit(EXIT_INTERRUPTED)


def report(host, printer, seconds, settings, arguments):
    heading("Outcome")
    run = host.store.run(host.last_run_id)
    print(f"{run['result']} after {counted(printer.spins, 'spin')} in {run['duration']} of "
          f"table time ({seconds:.1f} s here).")
    kind, reason = printer.why_it_stopped(run["final_balance"], arguments.balance,
                                          arguments.goal, arguments.stop_loss,
                                          arguments.base_unit, settings.max_bets()[2])
    sparkel.show_outcome("varnel", run["result"], reason[0].upper() + reason[1:])
    print(f"Stopped because {reason}")
    if kind == STOP_LOSS and run["result"] != "Lost":
        # The plug-in calls a run Lost only when its balance moved.
        print(f"The plug-in names it {run['result']!r}, not 'Lost', as the balance is where "
              f"it started.")
    print(f"Balance: {run['initial_balance']:.2f} -> {run['final_balance']:.2f} "
          f"(goal {arguments.balance + arguments.goal:.2f}, "
          f"stop-loss line {arguments.balance - arguments.stop_loss:.2f}).")
    if round(run["final_balance"] * 100) == printer.account:
        print(f"The table's own account agrees: {printer.account / 100:.2f}.")
    else:
        print(f"The table's own account says {printer.account / 100:.2f}.")
    differences = host.felt_differences()
    if differences or host.last_incidents:
        print(f"Felt check: {len(differences)} of {len(host.last_checks)} bets differ "
              f"from the stake deducted:")
        for check in differences:
            print(f"  spin {check.spin}: {'; '.join(check.differences)}")
        for round_index, text in host.last_incidents:
            print(f"  round {round_index}: {text}")
    elif not host.last_checks:
        print("Felt check: no bet was placed.")
    else:
        bets = len(host.last_checks)
        print(f"Felt check: {'the one bet' if bets == 1 else f'each of the {bets} bets'} held "
              f"exactly the stake deducted, one eleventh on each covered street.")
    print(f"Database: {shown(host.store.path)} (run {host.last_run_id})")
    print(f"E-mail:   {shown(host.last_email)}")
    print(f"Chart:    {shown(sparkel.page_path('varnel'))}")


def serve_console(Varnel, settings, arguments):
    """Serves the console on the installed copy of the host's page until Ctrl-C."""
    import asyncio

    try:
        import varnel_odds
        from simhost.console.app import Console
    except ModuleNotFoundError as missing:
        sys.exit(f"The console needs {missing.name}: bash scripts/demo --web installs it "
                 f"(requirements-demo.txt), and varnel_odds is built in "
                 f"{arguments.build_dir / 'modules'}.")
    # A round lasts its betting window and its spin in table time.
    clock_speed = 1 if settings.real_time else arguments.speed * settings.round_length
    console = Console(Varnel, varnel_odds, settings, arguments.data_dir / "host_ui",
                      arguments.data_dir, arguments.to, HOST_VERSION, clock_speed)
    heading("The console")
    try:
        asyncio.run(console.serve(arguments.port, lambda url: print(f"Console: {url}",
                                                                    flush=True)))
    except KeyboardInterrupt:
        print("\nConsole stopped." + (f" The run that was playing was stopped and "
                                      f"{console.interrupted_run}."
                                      if console.interrupted_run else ""))
        sys.exit(EXIT_INTERRUPTED)
    except OSError as error:
        sys.exit(f"The console cannot listen on 127.0.0.1:{arguments.port}: {error.strerror}")


def main(argv=None):
    parser = make_parser()
    arguments = parser.parse_args(argv)
    arguments.build_dir = arguments.build_dir.resolve()
    arguments.data_dir = (arguments.data_dir or arguments.build_dir / "demo").resolve()
    try:
        arguments.data_dir.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        parser.error(f"--data-dir {shown(arguments.data_dir)} cannot be a folder of the demo's: "
                     f"{error.strerror}")
    # The host keeps its data under APPDATA; the demo's own folder stands for it.
    os.environ["APPDATA"] = str(arguments.data_dir)
    sys.path.insert(0, str(arguments.build_dir / "modules"))
    ruled_amounts(parser, arguments)
    try:
        to_cents(arguments.balance)  # the table keeps it
    except (ValueError, OverflowError) as error:
        parser.error(f"--balance: {error}")
    if refused := refused_character(arguments.to):
        parser.error(f"--to cannot hold {refused}, got {arguments.to!r}")
    try:
        settings = load_settings(arguments.config, seed=arguments.seed,
                                 street_limit=arguments.table_limit,
                                 real_time=arguments.real_time)
    except (OSError, ValueError) as error:
        parser.error(str(error))
    try:
        unit_made = settings.chips_make(arguments.base_unit)
    except ValueError as error:
        parser.error(f"--base-unit: {error}")
    if not unit_made:
        parser.error(f"--base-unit {arguments.base_unit} cannot be made from the chips "
                     f"{', '.join(map(str, settings.chips))}")
    if arguments.check_options:
        return
    try:
        import Varnel
    except ModuleNotFoundError:
        sys.exit(f"The strategy module Varnel is not built in {arguments.build_dir / 'modules'}.")

    install_strategy(arguments.data_dir)
    if arguments.web:
        serve_console(Varnel, settings, arguments)
        return
    Dravik.open_table(settings, balance=arguments.balance)
    show_chances(Varnel, settings, arguments)
    play(Varnel, settings, arguments)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        main()
    except KeyboardInterrupt:
        if not CHECKING_OPTIONS:
            print(INTERRUPTED_AT_START)
        sys.exit(EXIT_INTERRUPTED)
