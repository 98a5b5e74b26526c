"""The plug-in end to end on the simulated table, in one command (scripts/demo runs it after
the build): install the strategy into a copy of the sample host UI, weigh the chances, play
one live run with a line per spin, and say where its records are."""

import argparse
import difflib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
SIMHOST = ROOT / "simhost"
SAMPLE_UI = ROOT / "installer" / "sample_ui"
HOST_VERSION = "simhost 1"

# Dravik and sparkel load as top-level modules from simhost/, their parts as simhost.*.
sys.path[:0] = [str(SIMHOST), str(ROOT)]

import Dravik  # noqa: E402 - the simulated host, found before Varnel looks for it
import sparkel  # noqa: E402
from simhost import chips  # noqa: E402
from simhost.money import to_cents  # noqa: E402
from simhost.settings import load_settings  # noqa: E402


def amount(text):
    """An amount as the host's form gives it: an integer when it is one, else a float."""
    try:
        return int(text)
    except ValueError:
        return float(text)


def make_parser():
    parser = argparse.ArgumentParser(
        description="Play the Varnel strategy on a simulated roulette table.")
    parser.add_argument("--seed", type=int, help="seed of the wheel (default: table.toml)")
    parser.add_argument("--balance", type=amount, default=500, help="starting balance")
    parser.add_argument("--goal", type=amount, default=20, help="profit goal")
    parser.add_argument("--stop-loss", type=amount, default=200,
                        help="how far the balance may fall below the start")
    parser.add_argument("--base-unit", type=amount, default=0.1,
                        help="stake on each street at the first level")
    parser.add_argument("--street", type=int, default=7, choices=range(1, 13),
                        metavar="1..12", help="the street to leave open")
    parser.add_argument("--table-limit", type=amount,
                        help="largest stake on one street (default: table.toml)")
    parser.add_argument("--config", type=pathlib.Path,
                        help="a table settings file of the shape of simhost/table.toml")
    parser.add_argument("--real-time", action="store_true", default=None,
                        help="play on the wall clock: about half a minute per spin")
    parser.add_argument("--to", default="player@example.org",
                        help="recipient of the summary e-mail")
    parser.add_argument("--build-dir", type=pathlib.Path,
                        default=pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build")),
                        help="the build folder, with modules/ and varnel-odds")
    parser.add_argument("--data-dir", type=pathlib.Path,
                        help="stands for APPDATA (default: BUILD_DIR/demo)")
    return parser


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


def exact_odds(build_dir, arguments, base_units, table_max=None):
    """varnel-odds' answer for ``base_units``: {"candidates": [...], "best": ...}; it exits
    with an error when it cannot compute them exactly."""
    command = [shutil.which("varnel-odds", path=str(build_dir)), "--balance", str(arguments.balance), "--goal", str(arguments.goal),
               "--stop-loss", str(arguments.stop_loss), "--json"]
    for base_unit in base_units:
        command += ["--base-unit", str(base_unit)]
    if table_max is not None:
        command += ["--table-max", str(table_max)]
    return json.loads(subprocess.run(command, check=True, capture_output=True,
                                     text=True).stdout)


def percent(probability):
    return f"{100 * probability:6.2f} %"


def candidate(answer, base_unit):
    return next(entry for entry in answer["candidates"] if entry["base_unit"] == base_unit)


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
        exact = exact_odds(arguments.build_dir, arguments, asked)
        at_table = exact_odds(arguments.build_dir, arguments, [base_unit], settings.street_limit)
    except subprocess.CalledProcessError as error:
        exact = None
        reason = error.stderr.strip()

    print(f"  estimate, Varnel_Percentage (10000 runs): {estimate:6.2f} %")
    if exact is None:
        print(f"  exact odds: none, {reason}")
    else:
        chosen = candidate(exact, base_unit)
        print(f"  exact, varnel-odds:                       {percent(chosen['p_goal'])}"
              f"  (about {chosen['expected_spins']:.0f} spins on average)")
        print(f"  exact at this table's street limit {settings.street_limit}:   "
              f"{percent(candidate(at_table, base_unit)['p_goal'])}")
    print(f"Best base unit among the table's {', '.join(map(str, candidates))}:")
    print(f"  estimate, Varnel_Optimal_Base_Unit: {best_unit} with {best_estimate:.2f} %")
    if exact is not None:
        best = candidate(exact, exact["best"])
        print(f"  exact, varnel-odds:                 {best['base_unit']} with "
              f"{100 * best['p_goal']:.2f} %")


class SpinPrinter:
    """Prints one line per spin as the plug-in reads its number, and keeps the table's own
    account of the balance: the start, less every felt, plus every payout."""

    def __init__(self, base_unit, initial_balance):
        self.street_unit = to_cents(base_unit)
        self.account = to_cents(initial_balance)
        self.spins = 0

    def level(self, staked):
        if not self.street_unit:
            return "?"
        street_stake, remainder = divmod(staked, 11 * self.street_unit)
        level = 1
        while street_stake > 1 and street_stake % 11 == 0:
            street_stake //= 11
            level += 1
        return str(level) if street_stake == 1 and not remainder else "?"

    def __call__(self, bet):
        if not self.spins:
            print(f"{'spin':>5} {'level':>5} {'stake':>10} {'number':>6}  {'':4} "
                  f"{'balance':>10}")
        self.spins += 1
        self.account += bet.paid - bet.staked
        print(f"{self.spins:>5} {self.level(bet.staked):>5} {bet.staked / 100:>10.2f} "
              f"{bet.number:>6}  {'win' if bet.paid else 'loss':4} {self.account / 100:>10.2f}",
              flush=True)


def write_form_data(data_dir, street):
    """Saves the settings form as the host does when the player presses Start."""
    folder = data_dir / "Halvorn_Roulette"
    folder.mkdir(parents=True, exist_ok=True)
    form = {"option_menu_strategy": ["Varnel"], "option_menu_ST_varnel": [str(street)]}
    (folder / "form_data.txt").write_text(json.dumps(form))


def play(Varnel, settings, arguments):
    heading("One live run")
    host = Dravik.open_table(settings)
    Dravik.bind_clock(Varnel)
    write_form_data(arguments.data_dir, arguments.street)
    print(f"{settings.casino}, {settings.table}: street {arguments.street} left open, "
          f"chips {', '.join(map(str, settings.chips))}, street limit {settings.street_limit}, "
          f"{'real' if settings.real_time else 'virtual'} time.")
    printer = SpinPrinter(arguments.base_unit, arguments.balance)
    host.table.result_listeners.append(printer)
    started = time.perf_counter()
    Varnel.Varnel_Strategy(settings.casino, settings.table, settings.currency,
                           arguments.base_unit, arguments.balance, arguments.goal,
                           arguments.stop_loss, 0, arguments.to, HOST_VERSION, True)
    return host, printer, time.perf_counter() - started


def report(host, printer, seconds, arguments):
    heading("Outcome")
    run = host.store.run(host.last_run_id)
    print(f"{run['result']} after {printer.spins} spins in {run['duration']} of table time "
          f"({seconds:.1f} s here).")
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
    else:
        print(f"Felt check: each of the {len(host.last_checks)} bets held exactly the stake "
              f"deducted, one eleventh on each covered street.")
    print(f"Database: {shown(host.store.path)} (run {host.last_run_id})")
    print(f"E-mail:   {shown(host.last_email)}")
    print(f"Chart:    {shown(sparkel.page_path('varnel'))}")


def main(argv=None):
    parser = make_parser()
    arguments = parser.parse_args(argv)
    arguments.build_dir = arguments.build_dir.resolve()
    arguments.data_dir = (arguments.data_dir or arguments.build_dir / "demo").resolve()
    # The host keeps its data under APPDATA; the demo's own folder stands for it.
    os.environ["APPDATA"] = str(arguments.data_dir)
    sys.path.insert(0, str(arguments.build_dir / "modules"))
    try:
        settings = load_settings(arguments.config, seed=arguments.seed,
                                 street_limit=arguments.table_limit,
                                 real_time=arguments.real_time)
    except (OSError, ValueError) as error:
        parser.error(str(error))
    if arguments.base_unit <= 0:
        parser.error("--base-unit must be positive")
    table_chips = tuple(sorted(to_cents(chip) for chip in settings.chips))
    try:
        unit_made = chips.fewest_chips(to_cents(arguments.base_unit), table_chips) is not None
    except ValueError as error:
        parser.error(f"--base-unit: {error}")
    if not unit_made:
        parser.error(f"--base-unit {arguments.base_unit} cannot be made from the chips "
                     f"{', '.join(map(str, settings.chips))}")
    try:
        import Varnel
    except ModuleNotFoundError:
        sys.exit(f"The strategy module Varnel is not built in {arguments.build_dir / 'modules'}.")

    install_strategy(arguments.data_dir)
    Dravik.open_table(settings)
    show_chances(Varnel, settings, arguments)
    host, printer, seconds = play(Varnel, settings, arguments)
    report(host, printer, seconds, arguments)


if __name__ == "__main__":
    main()
