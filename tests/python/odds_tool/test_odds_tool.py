"""varnel-odds, the exact-odds tool: against a spin-by-spin enumeration with rational
probabilities, against the strategy module's own estimate, and as a command line."""

import csv
import errno
import io
import json
import math
import os
import random
import re
import subprocess
import tomllib
import xml.etree.ElementTree as ElementTree
from fractions import Fraction

import pytest
import varnel_odds

from conftest import ROOT
from oracles.odds_chain import exact_odds
from support import TOOL, run_tool

PROJECT_VERSION = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]


def settings_arguments(base_unit, balance, goal, stop_loss, table_max=None):
    arguments = ["--balance", balance, "--goal", goal, "--stop-loss", stop_loss,
                 "--base-unit", base_unit]
    if table_max is not None:
        arguments += ["--table-max", table_max]
    return arguments


def tool_odds(base_unit, balance, goal, stop_loss, table_max=None):
    """The single candidate's entry of the tool's JSON, final balances included."""
    completed = run_tool(*settings_arguments(base_unit, balance, goal, stop_loss, table_max),
                         "--json", "--distribution")
    assert completed.returncode == 0, completed.stderr
    (candidate,) = json.loads(completed.stdout)["candidates"]
    return candidate


# (base unit, balance, goal, stop-loss, table maximum): a few spins deep each
TINY_SETTINGS = [
    (1, 100, 3, 132, None),          # level 2 fits exactly: a lose-win pair returns
    (0.1, 100, 0.5, 20, None),       # 100, 98.9, 86.8: level 3 never fits
    (1, 150, 2, 1463, None),         # level 3 fits from the start: a win there drops 11
    (0.5, 40.25, 1.5, 66, None),     # half units, level 2 fits only above the start
    (1, 200, 2, 1500, 11),           # level 3 would fit, its 121 per street passes 11
    (1, 200, 2, 1500, 121),          # the table maximum met exactly still allows it
    (1, 128.21, 1, 132, None),       # in cents level 2 fits, in doubles it does not
    (0.2, 20.004, 0.605, 26.4049, None),  # settings rounded on entry, not the base unit
    (2, 30, 0, 10, None),            # goal 0: reached before the first spin
    (2, 30, 5, 21.99, None),         # the first stake 22 does not fit
    (2, 30, 5, 40, 1.5),             # the first per-street stake passes the table
    (1000.1 - 981.9, 1000.1, 5, 200.2, None),  # base unit 18.2 only as a float sum
]


@pytest.mark.parametrize("settings", TINY_SETTINGS, ids=[str(s) for s in TINY_SETTINGS])
def test_agrees_with_the_enumeration_of_every_spin_sequence(settings):
    base_unit, balance, goal, stop_loss, table_max = settings
    ended, final_balances, spins, _, unfinished = exact_odds(*settings)
    tolerance = 1e-12 + float(unfinished)
    odds = tool_odds(repr(base_unit), repr(balance), repr(goal), repr(stop_loss),
                     None if table_max is None else repr(table_max))

    assert odds["p_goal"] == pytest.approx(float(ended["goal"]), abs=tolerance)
    assert odds["p_stop_loss"] == pytest.approx(float(ended["stop_loss"]), abs=tolerance)
    assert odds["p_table_limit"] == pytest.approx(float(ended["table_limit"]), abs=tolerance)
    assert odds["expected_spins"] == pytest.approx(float(spins), abs=1e-9)
    assert {entry["balance"]: entry["probability"] for entry in odds["final_balances"]} == \
        pytest.approx({balance: float(weight) for balance, weight in final_balances.items()
                       if weight}, abs=tolerance)
    expected_final = sum(Fraction(balance) * weight for balance, weight in final_balances.items())
    assert odds["expected_final_balance"] == pytest.approx(float(expected_final), abs=1e-9)


def test_a_stake_the_cents_would_allow_is_refused_as_the_doubles_compare():
    # 1000.1 - 200.2 is 799.9000000000001, so 1000.1 is below floor + 200.2.
    odds = tool_odds("18.2", "1000.1", "5", "200.2")
    assert (odds["p_stop_loss"], odds["expected_spins"]) == (1, 0)
    # 117.21 (128.21 after one loss) is below 128.21 - 132 + 121 in doubles: no lose-win
    # pair, so P(goal) is one win, not 33/37 / (1 - 132/1369).
    assert tool_odds("1", "128.21", "1", "132")["p_goal"] == pytest.approx(33 / 37, abs=1e-15)


# --- The strategy module's estimate from 10000 simulated runs ---

MODULE_SETTINGS = [
    # (base unit, balance, goal, stop-loss, seed)
    (1, 1000, 10, 200, 1),
    (1, 1000, 100, 200, 2),
    (1.5, 1000, 100, 200, 3),
    (0.5, 100, 10, 50, 4),
    (2, 500, 50, 300, 5),
    (0.1, 100, 5, 20, 6),
    (5, 1000, 200, 800, 7),
    (1, 150, 2, 1463, 8),
    (1, 128.21, 1, 132, 9),
    (0.25, 50.1, 5, 40.2, 10),
    (10, 10000, 50, 1500, 11),
]


@pytest.mark.parametrize("settings", MODULE_SETTINGS, ids=[str(s) for s in MODULE_SETTINGS])
def test_the_module_estimate_lies_within_four_and_a_half_standard_errors(varnel, settings):
    base_unit, balance, goal, stop_loss, seed = settings
    exact = tool_odds(repr(base_unit), repr(balance), repr(goal), repr(stop_loss))["p_goal"]
    random.seed(seed)
    estimate = varnel.Varnel_Percentage(base_unit, balance, goal, stop_loss, True) / 100
    standard_error = math.sqrt(exact * (1 - exact) / 10000)
    assert abs(estimate - exact) <= 4.5 * standard_error


# --- The command line ---

GOOD = ["--balance", "1000", "--goal", "100", "--stop-loss", "200"]


@pytest.mark.parametrize("arguments, message", [
    (GOOD + ["--base-unit", "abc"], "--base-unit takes a number, got 'abc'"),
    (GOOD + ["--base-unit", "1x"], "--base-unit takes a number, got '1x'"),
    (GOOD + ["--base-unit", " 1"], "--base-unit takes a number, got ' 1'"),
    (GOOD + ["--base-unit", ""], "--base-unit takes a number, got ''"),
    (GOOD + ["--base-unit", "nan"], "--base-unit must be a finite number, got 'nan'"),
    (GOOD + ["--base-unit", "inf"], "--base-unit must be a finite number, got 'inf'"),
    # Past the doubles, as float() reads them: an infinity, or a zero of the text's sign.
    (GOOD + ["--base-unit", "1e400"], "--base-unit must be a finite number, got '1e400'"),
    (GOOD + ["--base-unit", "-12e999999999999999999"],
     "--base-unit must be a finite number, got '-12e999999999999999999'"),
    (GOOD + ["--base-unit", "0.0001e-320"], "--base-unit must be more than 0, got '0.0001e-320'"),
    (GOOD + ["--base-unit", "-1e-400"], "--base-unit must be more than 0, got '-1e-400'"),
    (GOOD + ["--base-unit", "0"], "--base-unit must be more than 0, got '0'"),
    (GOOD + ["--base-unit", "-1"], "--base-unit must be more than 0, got '-1'"),
    (["--balance", "1000", "--goal", "-5", "--stop-loss", "200", "--base-unit", "1"],
     "--goal must be 0 or more, got '-5'"),
    (["--balance", "-1", "--goal", "5", "--stop-loss", "200", "--base-unit", "1"],
     "--balance must be more than 0, got '-1'"),
    (GOOD + ["--base-unit", "1", "--table-max", "-3"], "--table-max must be more than 0, got '-3'"),
    (GOOD + ["--base-unit", "1", "--stop-loss", "5"], "--stop-loss is given twice"),
    (GOOD + ["--base-unit", "2e12"], "--base-unit must be at most 1000000000000, got '2e12'"),
    (GOOD + ["--base-unit", "1", "--bogus"], "unknown option '--bogus'"),
    (GOOD + ["--base-unit", "1", "extra"], "unexpected argument 'extra'"),
    (GOOD + ["--base-unit"], "--base-unit needs a value"),
    (GOOD + ["--base-unit", "1", "--json=yes"], "--json takes no value"),
    (["--balance", "1000", "--goal", "100", "--base-unit", "1"], "--stop-loss is required"),
    (GOOD, "give at least one --base-unit or --base-units"),
    (GOOD + ["--base-units", "1:2"], "--base-units takes FROM:TO:STEP, got '1:2'"),
    (GOOD + ["--base-units", "1:2:0.5:1"], "--base-units takes FROM:TO:STEP"),
    (GOOD + ["--base-units", "1e0:2:1"], "in plain decimals"),
    (GOOD + ["--base-units", "-1:2:1"], "in plain decimals"),
    (GOOD + ["--base-units", "1.:2:1"], "in plain decimals"),
    (GOOD + ["--base-units", "1:2:0.0000001"], "takes at most 6 decimals"),
    (GOOD + ["--base-units", "2:1:0.5"], "needs FROM at most TO, got '2:1:0.5'"),
    (GOOD + ["--base-units", "1:2:0"], "needs a positive STEP"),
    (GOOD + ["--base-units", "0:2:1"], "--base-units must be more than 0, got '0:2:1'"),
    (GOOD + ["--base-units", "0.01:1000:0.01"], "gives more than 10000 base units"),
    (GOOD + ["--base-unit", "1", "--multiplier", "21"],
     "--multiplier must be a whole number from 2 to 20, got '21'"),
    (GOOD + ["--base-unit", "1", "--multiplier=1"],
     "--multiplier must be a whole number from 2 to 20, got '1'"),
    (GOOD + ["--base-unit", "1", "--multiplier", "12.0"],
     "--multiplier must be a whole number from 2 to 20, got '12.0'"),
    (GOOD + ["--base-unit", "1", "--multiplier", ""],
     "--multiplier must be a whole number from 2 to 20, got ''"),
    (GOOD + ["--base-unit", "1", "--multiplier", "12", "--multiplier", "12"],
     "--multiplier is given twice"),
    (GOOD + ["--base-unit", "1", "--json", "--csv"], "give --json or --csv, not both"),
    (GOOD + ["--base-unit", "1", "--json", "--percent"],
     "--percent is for the table and the CSV; JSON gives fractions of 1"),
    (GOOD + ["--base-unit", "1", "--csv", "--distribution"], "use --json for the final balances"),
    (GOOD + ["--base-unit", "1", "--histogram", "a.svg", "--histogram", "b.svg"],
     "--histogram is given twice"),
    (GOOD + ["--base-unit", "1", "--version=2"], "--version takes no value"),
    (GOOD + ["--base-unit", "1", "--sessions", "0"],
     "--sessions must be a whole number from 1 to 10000, got '0'"),
    (GOOD + ["--base-unit", "1", "--sessions=10001"],
     "--sessions must be a whole number from 1 to 10000, got '10001'"),
    (GOOD + ["--base-unit", "1", "--sessions", "2.5"],
     "--sessions must be a whole number from 1 to 10000, got '2.5'"),
    (GOOD + ["--base-unit", "1", "--sessions", "99999999999999999999"],
     "--sessions must be a whole number from 1 to 10000, got '99999999999999999999'"),
    (GOOD + ["--base-unit", "1", "--sessions", "5", "--sessions", "5"],
     "--sessions is given twice"),
    (GOOD + ["--base-unit", "1", "--season-chart", "season.svg"],
     "--season-chart needs --sessions"),
    # A session starts only while the bankroll covers the stop-loss, the first one too: in
    # cents, so 100.004 would do.
    (["--balance", "100", "--goal", "10", "--stop-loss", "100.006", "--base-unit", "1",
      "--sessions", "3"],
     "--stop-loss must be at most the initial balance for a season (--sessions), "
     "got '100.006'"),
    (GOOD + ["--base-unit", "1", "--map", "map.svg", "--goals", "10:50:10"],
     "--map needs --goals and --stop-losses"),
    (GOOD + ["--base-unit", "1", "--goals", "10:50:10", "--stop-losses", "100:200:50"],
     "--goals is for --map"),
    (GOOD + ["--base-unit", "1", "--stop-losses", "100:200:50"], "--stop-losses is for --map"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "50:10:10",
             "--stop-losses", "100:200:50"], "--goals needs FROM at most TO, got '50:10:10'"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "10:50:10",
             "--stop-losses", "100:200:0"], "--stop-losses needs a positive STEP"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "1:201:1",
             "--stop-losses", "100:200:50"], "--goals gives more than 200 goals, got '1:201:1'"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "1:200:1",
             "--stop-losses", "0:2:0.01"], "--stop-losses gives more than 200 stop-losses"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "-1:2:1",
             "--stop-losses", "100:200:50"], "--goals takes FROM:TO:STEP in plain decimals"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "1:2",
             "--stop-losses", "100:200:50"], "--goals takes FROM:TO:STEP, got '1:2'"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--goals", "1:2:1", "--goals", "1:2:1",
             "--stop-losses", "100:200:50"], "--goals is given twice"),
    (GOOD + ["--base-unit", "1", "--map", "m.svg", "--map", "n.svg", "--goals", "1:2:1",
             "--stop-losses", "100:200:50"], "--map is given twice"),
    (GOOD + ["--base-unit", "1", "--map"], "--map needs a value"),
])
def test_a_bad_command_line_is_refused_with_status_2(arguments, message):
    completed = run_tool(*arguments)
    assert completed.returncode == 2
    assert message in completed.stderr
    assert completed.stderr.startswith("varnel-odds: ")
    assert completed.stdout == ""


@pytest.mark.parametrize("arguments, message", [
    (GOOD + ["--base-unit", "0.125"],
     "base unit 0.125: after rounding, a win at level 2 from the level-1 balance"),
    (GOOD + ["--base-unit", "0.004"],
     "base unit 0.004: after rounding, a win at level 1 does not raise the balance"),
    (["--balance", "1000", "--goal", "100", "--stop-loss", "200000", "--base-unit", "0.01"],
     "the goal and the stop-loss span 20009989 steps of 0.01"),
])
def test_settings_it_cannot_solve_exactly_give_status_1(arguments, message):
    completed = run_tool(*arguments)
    assert completed.returncode == 1
    assert completed.stderr.startswith("varnel-odds: cannot compute exact odds: ")
    assert message in completed.stderr
    assert completed.stdout == ""


def test_when_no_candidate_can_be_solved_each_reason_is_given():
    completed = run_tool(*GOOD, "--base-unit", "0.125", "--base-unit", "0.004", "--json")
    assert completed.returncode == 1 and completed.stdout == ""
    assert [line.split(": ", 2)[2].split(":")[0] for line in completed.stderr.splitlines()] == \
        ["base unit 0.125", "base unit 0.004"]


# Base unit 10 is the best; 0.125 and 0.004 cannot be solved, 300 is above the goal.
MIXED = [*GOOD, "--base-unit", "0.125", "--base-unit", "1", "--base-unit", "0.004",
         "--base-unit", "10", "--base-unit", "300"]
UNSOLVABLE = {0.125: "base unit 0.125: after rounding, a win at level 2",
              0.004: "base unit 0.004: after rounding, a win at level 1 does not raise"}


def test_a_candidate_that_cannot_be_solved_gets_its_own_entry_with_the_reason():
    result = json_of(*MIXED)
    assert [c["base_unit"] for c in result["candidates"]] == [0.125, 1, 0.004, 10, 300]
    unsolved = [c for c in result["candidates"] if c["base_unit"] in UNSOLVABLE]
    for candidate in unsolved:
        assert set(candidate) == {"base_unit", "unsolvable", "eligible"}
        assert candidate["unsolvable"].startswith(UNSOLVABLE[candidate["base_unit"]])
    # The others are what they are without the unsolvable ones beside them.
    alone = json_of(*GOOD, "--base-unit", "1", "--base-unit", "10", "--base-unit", "300")
    assert [c for c in result["candidates"] if c not in unsolved] == alone["candidates"]
    assert result["best"] == alone["best"] == 10

    completed = run_tool(*MIXED)
    assert completed.returncode == 0, completed.stderr
    rows = {line.split()[0]: line for line in completed.stdout.splitlines()[3:8]}
    assert list(rows) == ["0.125", "1", "0.004", "10", "300*"]
    for base_unit, reason in UNSOLVABLE.items():
        assert rows[f"{base_unit:g}"].split(None, 1)[1].startswith(
            "cannot be solved exactly: " + reason)
    assert rows["1"].split()[1] == f"{result['candidates'][1]['p_goal']:.6f}"
    assert completed.stdout.splitlines()[-1].startswith("Best base unit: 10 ")


def test_the_version_is_the_project_version():
    completed = run_tool("--version")
    assert (completed.returncode, completed.stdout) == (0, f"varnel-odds {PROJECT_VERSION}\n")
    assert json_of(*GOOD, "--base-unit", "1")["version"] == PROJECT_VERSION


@pytest.mark.parametrize("arguments, settings", [
    (GOOD, {"balance": 1000, "goal": 100, "stop_loss": 200, "table_max": None,
            "multiplier": 11}),
    (["--stop-loss", "0.5", "--goal", "1e3", "--balance", "20.25", "--table-max", "300",
      "--multiplier", "12"],
     {"balance": 20.25, "goal": 1000, "stop_loss": 0.5, "table_max": 300, "multiplier": 12}),
])
def test_json_carries_the_settings(arguments, settings):
    result = json_of(*arguments, "--base-unit", "1")
    assert result["settings"] == settings
    assert set(result) == {"version", "settings", "candidates", "best"}


@pytest.mark.parametrize("percent", [False, True], ids=["fractions", "percent"])
def test_csv_holds_the_json_numbers_row_for_row(percent):
    completed = run_tool(*MIXED, "--csv", *(["--percent"] if percent else []))
    assert completed.returncode == 0, completed.stderr
    rows = list(csv.DictReader(io.StringIO(completed.stdout)))
    result = json_of(*MIXED)
    unit = "_percent" if percent else ""
    assert list(rows[0]) == ["base_unit", f"p_goal{unit}", f"p_stop_loss{unit}",
                             f"p_table_limit{unit}", "expected_spins", "expected_final_balance",
                             "eligible", "best", "unsolvable"]
    assert len(rows) == len(result["candidates"])
    for row, candidate in zip(rows, result["candidates"]):
        assert float(row["base_unit"]) == candidate["base_unit"]
        assert row["eligible"] == str(candidate["eligible"]).lower()
        assert row["best"] == str(candidate["base_unit"] == result["best"]).lower()
        assert row["unsolvable"] == candidate.get("unsolvable", "")
        for key in ("p_goal", "p_stop_loss", "p_table_limit"):
            expected = candidate.get(key)
            expected = expected * 100 if percent and expected is not None else expected
            assert (float(row[key + unit]) if row[key + unit] else None) == expected
        for key in ("expected_spins", "expected_final_balance"):
            assert (float(row[key]) if row[key] else None) == candidate.get(key)


def test_help_describes_the_options():
    completed = run_tool("--help")
    assert completed.returncode == 0
    for option in ("--balance", "--goal", "--stop-loss", "--base-unit", "--base-units",
                   "--table-max", "--json", "--csv", "--percent", "--distribution", "--svg",
                   "--histogram", "--sessions", "--season-chart", "--map", "--goals",
                   "--stop-losses", "--version"):
        assert option in completed.stdout


def json_of(*arguments):
    completed = run_tool(*arguments, "--json")
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout)


def test_json_has_one_entry_per_candidate_in_command_line_order():
    result = json_of(*GOOD, "--base-unit", "2", "--base-units", "0.5:1.5:0.5", "--base-unit", "250")
    assert [c["base_unit"] for c in result["candidates"]] == [2, 0.5, 1, 1.5, 250]
    for candidate in result["candidates"]:
        assert set(candidate) == {"base_unit", "p_goal", "p_stop_loss", "p_table_limit",
                                  "expected_spins", "expected_final_balance", "eligible"}
        assert candidate["p_goal"] + candidate["p_stop_loss"] + candidate["p_table_limit"] == \
            pytest.approx(1, abs=1e-12)
    assert [c["eligible"] for c in result["candidates"]] == [True, True, True, True, False]
    best = max(result["candidates"][:4], key=lambda c: c["p_goal"])
    assert result["best"] == best["base_unit"]


@pytest.mark.parametrize("text, base_units", [
    ("0.1:0.3:0.1", [0.1, 0.2, 0.3]),            # not 0.30000000000000004
    ("0.25:1:0.25", [0.25, 0.5, 0.75, 1]),
    ("2:2.5:1", [2]),
    ("000000000000000000001.5:2:0.5", [1.5, 2]),
])
def test_decimal_ranges_give_the_decimal_candidates(text, base_units):
    result = json_of(*GOOD, "--base-units", text)
    assert [c["base_unit"] for c in result["candidates"]] == base_units


def test_the_best_is_the_search_choice_with_exact_scores():
    # Base unit 20 is above the goal: the search scores it 0 however likely it wins.
    result = json_of("--balance", "1000", "--goal", "10", "--stop-loss", "300",
                     "--base-unit", "20", "--base-unit", "1", "--base-unit", "1")
    first, second, third = result["candidates"]
    assert first["p_goal"] > second["p_goal"] == third["p_goal"]
    assert result["best"] == 1
    # No eligible candidate scores above 0: the first one is named.
    result = json_of("--balance", "1000", "--goal", "0", "--stop-loss", "300",
                     "--base-unit", "3", "--base-unit", "1")
    assert [c["p_goal"] for c in result["candidates"]] == [1, 1]
    assert result["best"] == 3
    # The table does not let that P(goal) pass for the score.
    completed = run_tool("--balance", "1000", "--goal", "0", "--stop-loss", "300",
                         "--base-unit", "3", "--base-unit", "1")
    assert completed.stdout.splitlines()[-1] == (
        "Best base unit: 3 (P(goal) 1.000000, scored 0: no candidate scores above 0, so the "
        "first is named)")


@pytest.mark.parametrize("percent, unit, scale, digits, best_unit", [
    (False, "as fractions of 1", 1, 6, ""), (True, "in percent", 100, 4, " %")],
    ids=["fractions", "percent"])
def test_the_table_shows_each_candidate_and_names_the_best(percent, unit, scale, digits,
                                                           best_unit):
    arguments = [*GOOD, "--base-unit", "1", "--base-unit", "1.5", "--base-unit", "300",
                 "--table-max", "500"]
    completed = run_tool(*arguments, *(["--percent"] if percent else []))
    assert completed.returncode == 0, completed.stderr
    result = json_of(*arguments)
    lines = completed.stdout.splitlines()
    assert lines[0] == (f"Exact odds (probabilities {unit}): balance 1000, goal 100, "
                        f"stop-loss 200, table maximum 500")
    assert lines[2].split() == ["base", "unit", "P(goal)", "P(stop-loss)", "P(table",
                                "limit)", "expected", "spins", "expected", "final", "balance"]
    rows = [line.split() for line in lines[3:6]]
    for row, candidate in zip(rows, result["candidates"]):
        assert row == [
            f"{candidate['base_unit']:g}" + ("" if candidate["eligible"] else "*"),
            *(f"{candidate[key] * scale:.{digits}f}"
              for key in ("p_goal", "p_stop_loss", "p_table_limit")),
            f"{candidate['expected_spins']:.2f}", f"{candidate['expected_final_balance']:.2f}"]
    assert lines[6].startswith("* larger than the goal, the balance or the stop-loss")
    best = next(c for c in result["candidates"] if c["base_unit"] == result["best"])
    assert lines[-1] == (f"Best base unit: {result['best']:g} "
                         f"(P(goal) {best['p_goal'] * scale:.{digits}f}{best_unit})")


def distribution_listing(*arguments):
    completed = run_tool(*arguments, "--distribution")
    assert completed.returncode == 0, completed.stderr
    listing = completed.stdout.split("Final balances with base unit ")[1].splitlines()[1:]
    assert listing[0].split() == ["balance", "probability"]
    return listing[1:]


def test_the_table_lists_the_final_balances_on_request():
    listing = distribution_listing("--balance", "100", "--goal", "3", "--stop-loss", "132",
                                   "--base-unit", "1")
    probabilities = {float(b): float(p) for b, p in (line.split() for line in listing)}
    ended, final_balances, _, _, _ = exact_odds(1, 100, 3, 132)
    assert probabilities == pytest.approx(
        {float(b): float(w) for b, w in final_balances.items() if w}, rel=1e-5)


def test_the_table_folds_the_least_likely_final_balances_into_one_rest_line():
    arguments = ["--balance", "500", "--goal", "20", "--stop-loss", "200", "--base-unit", "0.1"]
    *listed, rest = distribution_listing(*arguments)
    (candidate,) = json_of(*arguments, "--distribution")["candidates"]
    unlikely = [entry for entry in candidate["final_balances"] if entry["probability"] < 1e-12]
    likely = [entry for entry in candidate["final_balances"] if entry["probability"] >= 1e-12]
    assert unlikely and likely    # JSON keeps every balance
    assert [float(line.split()[0]) for line in listed] == [e["balance"] for e in likely]
    label, probability, note = rest.split(None, 2)
    assert label == "rest"
    assert float(probability) == pytest.approx(sum(e["probability"] for e in unlikely), rel=1e-5)
    assert note == f"({len(unlikely)} balances, each below 1e-12)"


def test_svg_is_a_well_formed_plot_of_every_candidate(tmp_path):
    path = tmp_path / "odds.svg"
    completed = run_tool(*GOOD, "--base-units", "0.5:2:0.5", "--base-unit", "300",
                         "--svg", path)
    assert completed.returncode == 0, completed.stderr
    root = ElementTree.parse(path).getroot()
    assert root.tag == SVG + "svg"
    result = json_of(*GOOD, "--base-units", "0.5:2:0.5", "--base-unit", "300")
    ascending = sorted(result["candidates"], key=lambda c: c["base_unit"])
    assert marker_titles(root, "p-goal") == [
        f"base unit {c['base_unit']:g}: P(goal) {c['p_goal']!r}" for c in ascending]
    assert marker_titles(root, "expected-final-balance") == [
        f"base unit {c['base_unit']:g}: expected final balance {c['expected_final_balance']!r}"
        for c in ascending]
    text = "".join(root.itertext())
    assert f"best {result['best']:g}" in text
    assert "search scores it 0" in text       # what a grey marker is
    assert root.find(f".//{SVG}polyline") is None and root.find(f".//{SVG}path") is None


SVG = "{http://www.w3.org/2000/svg}"


def marker_titles(root, group):
    (panel,) = [g for g in root.iter(SVG + "g") if g.get("class") == group]
    return [circle.find(SVG + "title").text for circle in panel.iter(SVG + "circle")
            if circle.find(SVG + "title") is not None]


def tick_positions(root):
    """{label: x} of the base-unit axis."""
    texts = [t for t in root.iter(SVG + "text") if t.get("class") == "base-unit-tick"]
    return {t.text: float(t.get("x")) for t in texts}


@pytest.mark.parametrize("candidates, logarithmic", [
    (["--base-unit", "0.1", "--base-unit", "1.5"], True),      # a span of 15
    (["--base-unit", "0.1", "--base-unit", "1"], False),       # exactly a decade
    (["--base-units", "1:9:1"], False),
])
def test_the_base_unit_axis_turns_logarithmic_beyond_a_decade(tmp_path, candidates,
                                                              logarithmic):
    path = tmp_path / "odds.svg"
    assert run_tool(*GOOD, *candidates, "--svg", path).returncode == 0
    root = ElementTree.parse(path).getroot()
    assert ("logarithmic" in "".join(root.itertext())) == logarithmic
    ticks = tick_positions(root)
    values = sorted((float(label), x) for label, x in ticks.items())
    assert len(values) >= 2
    (low, x_low), (high, x_high) = values[0], values[-1]
    for value, x in values:
        share = (math.log(value / low) / math.log(high / low) if logarithmic
                 else (value - low) / (high - low))
        assert x == pytest.approx(x_low + share * (x_high - x_low), abs=0.02)


def test_the_svg_leaves_out_what_it_cannot_solve_and_says_so(tmp_path):
    path = tmp_path / "odds.svg"
    assert run_tool(*MIXED, "--svg", path).returncode == 0
    root = ElementTree.parse(path).getroot()
    assert [t.split(":")[0] for t in marker_titles(root, "p-goal")] == [
        "base unit 1", "base unit 10", "base unit 300"]
    assert "Not drawn, no exact odds: 0.125, 0.004" in "".join(root.itertext())


def test_the_histogram_shows_the_final_balances_of_the_best_candidate(tmp_path):
    arguments = [*GOOD, "--base-unit", "0.5", "--base-unit", "1", "--base-unit", "20"]
    path = tmp_path / "histogram.svg"
    assert run_tool(*arguments, "--histogram", path).returncode == 0
    root = ElementTree.parse(path).getroot()
    result = json_of(*arguments, "--distribution")
    best = next(c for c in result["candidates"] if c["base_unit"] == result["best"])
    text = "".join(root.itertext())
    # The title's P(goal) is in percent, as the probability axis is.
    assert (f"Final balance with base unit {result['best']:g} "
            f"(P(goal) {100 * best['p_goal']:.2f} %)") in text
    assert f"expected final balance {best['expected_final_balance']:.2f}" in text
    (bands,) = [g for g in root.iter(SVG + "g") if g.get("class") == "bands"]
    titles = [rect.find(SVG + "title").text for rect in bands.iter(SVG + "rect")]
    counted = [re.fullmatch(r"final balance (.+): probability (\S+) \((\d+) balances?\)", t)
               for t in titles]
    assert all(counted)
    assert sum(int(m[3]) for m in counted) == len(best["final_balances"])
    assert sum(float(m[2]) for m in counted) == pytest.approx(1, abs=1e-12)


@pytest.mark.parametrize("option, needed", [
    ("--svg", []), ("--histogram", []), ("--season-chart", ["--sessions", "3"]),
    ("--map", ["--goals", "10:20:10", "--stop-losses", "100:200:100"])])
def test_an_image_that_cannot_be_written_gives_status_1_and_the_reason(tmp_path, option,
                                                                        needed):
    missing = tmp_path / "missing" / "odds.svg"
    completed = run_tool(*GOOD, "--base-unit", "1", *needed, option, missing)
    assert completed.returncode == 1
    assert completed.stderr == f"varnel-odds: cannot write {missing}: " \
                               f"{os.strerror(errno.ENOENT)}\n"
    assert completed.stdout.startswith("Exact odds (")    # the table is still printed
    (tmp_path / "folder.svg").mkdir()
    completed = run_tool(*GOOD, "--base-unit", "1", *needed, option, tmp_path / "folder.svg")
    assert completed.stderr.endswith(f": {os.strerror(errno.EISDIR)}\n")


LONG_SOLVES = ["--balance", "100000", "--goal", "10000", "--stop-loss", "50000",
               "--base-unit", "0.01", "--base-unit", "0.02"]  # about two seconds


@pytest.mark.heavy
@pytest.mark.skipif(os.name == "nt", reason="needs a pseudo-terminal")
def test_a_long_solve_shows_its_progress_on_a_terminal_only():
    import pty

    controller, terminal = pty.openpty()
    try:
        shown = subprocess.run([str(TOOL), *LONG_SOLVES], stdout=subprocess.PIPE,
                               stderr=terminal, text=True, timeout=120)
        os.close(terminal)
        terminal = -1
        seen = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            seen += chunk
    finally:
        os.close(controller)
        if terminal != -1:
            os.close(terminal)
    lines = seen.decode().split("\r")
    # From a second on: which candidate it is at depends on the machine's speed.
    progress = re.compile(
        r"varnel-odds: solving base unit (0\.01 \(1|0\.02 \(2) of 2\), [1-9][0-9]* s")
    assert any(progress.fullmatch(line.rstrip()) for line in lines), lines
    assert lines[-1] == "" and lines[-2].strip() == ""  # the line cleared at the end
    piped = run_tool(*LONG_SOLVES)
    assert (piped.returncode, piped.stderr, piped.stdout) == (0, "", shown.stdout)


# --- Seasons: sessions one after another, each from the bankroll the one before left ---

# (tool arguments, season() arguments but the base unit, season() keywords)
SEASON_SETTINGS = [
    # a month of play, some seasons ruined
    (["--balance", "500", "--goal", "20", "--stop-loss", "200", "--sessions", "30"],
     (500, 20, 200, 30), {}),
    # a table limit, and a stop-loss of the whole bankroll: ruin where a session loses it
    (["--balance", "100", "--goal", "10", "--stop-loss", "100", "--table-max", "50",
      "--sessions", "7"], (100, 10, 100, 7, 50), {}),
    (["--balance", "300", "--goal", "15", "--stop-loss", "120", "--multiplier", "3",
      "--sessions", "1"], (300, 15, 120, 1), {"multiplier": 3}),
]
SEASON_BASE_UNITS = ["--base-unit", "0.5", "--base-unit", "1", "--base-unit", "0.125"]


def module_season(base_unit, arguments, keywords):
    return varnel_odds.season(base_unit, *arguments, **keywords)


@pytest.mark.parametrize("arguments, season_arguments, keywords", SEASON_SETTINGS,
                         ids=[" ".join(s[0]) for s in SEASON_SETTINGS])
def test_the_json_season_is_the_modules_season_exactly(arguments, season_arguments, keywords):
    result = json_of(*arguments, *SEASON_BASE_UNITS, "--distribution")
    solved = [c for c in result["candidates"] if "unsolvable" not in c]
    assert [c["base_unit"] for c in solved] == [0.5, 1]
    for candidate in solved:
        season = module_season(candidate["base_unit"], season_arguments, keywords)
        assert candidate["season"] == {
            "sessions": season.sessions,
            "p_every_session_won": season.p_every_session_won,
            "p_ahead": season.p_ahead,
            "p_ruined": season.p_ruined,
            "expected_final_bankroll": season.expected_final_bankroll,
            "final_bankrolls": [{"bankroll": bankroll, "probability": probability}
                                for bankroll, probability in season.final_bankrolls],
            "bankroll_quantiles": [list(row) for row in season.bankroll_quantiles]}
    # Without --distribution, the season's bankrolls are left out as the run's balances are.
    plain = json_of(*arguments, *SEASON_BASE_UNITS)["candidates"]
    for candidate, listed in zip(plain, result["candidates"]):
        assert "final_balances" not in candidate
        if "season" in listed:
            assert candidate["season"] == {key: value for key, value in listed["season"].items()
                                           if key != "final_bankrolls"}
        else:
            assert "season" not in candidate


@pytest.mark.parametrize("percent", [False, True], ids=["fractions", "percent"])
def test_the_table_and_the_csv_show_the_modules_season(percent):
    arguments, season_arguments, keywords = SEASON_SETTINGS[0]
    scale, digits = (100, 4) if percent else (1, 6)
    unit = ["--percent"] if percent else []
    seasons = {base_unit: module_season(base_unit, season_arguments, keywords)
               for base_unit in (0.5, 1)}

    completed = run_tool(*arguments, *SEASON_BASE_UNITS, *unit)
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    assert lines[0].endswith(", no table maximum, seasons of 30 sessions")
    assert lines[2].endswith("P(all won)  P(ahead)  P(ruined)  expected final bankroll")
    for line, base_unit in zip(lines[3:5], (0.5, 1)):
        season = seasons[base_unit]
        assert line.split()[-4:] == [
            *(f"{value * scale:.{digits}f}" for value in
              (season.p_every_session_won, season.p_ahead, season.p_ruined)),
            f"{season.expected_final_bankroll:.2f}"]
    assert lines[5].split(None, 1)[1].startswith("cannot be solved exactly")

    completed = run_tool(*arguments, *SEASON_BASE_UNITS, *unit, "--csv")
    assert completed.returncode == 0, completed.stderr
    rows = list(csv.DictReader(io.StringIO(completed.stdout)))
    suffix = "_percent" if percent else ""
    assert list(rows[0])[6:10] == [f"p_every_session_won{suffix}", f"p_ahead{suffix}",
                                   f"p_ruined{suffix}", "expected_final_bankroll"]
    for row, base_unit in zip(rows, (0.5, 1)):
        season = seasons[base_unit]
        assert [float(row[f"{key}{suffix}"]) for key in
                ("p_every_session_won", "p_ahead", "p_ruined")] == \
            [value * scale for value in
             (season.p_every_session_won, season.p_ahead, season.p_ruined)]
        assert float(row["expected_final_bankroll"]) == season.expected_final_bankroll
    assert [rows[2][key] for key in list(rows[2])[1:10]] == [""] * 9


# --- The map: P(goal) over goals and stop-losses at the best base unit ---

CELL_TITLE = re.compile(
    r"goal (\S+), stop-loss (\S+): P\(goal\) (\S+) %, expected result per run (\S+) "
    r"\(exactly: P\(goal\) (\S+), expected result (\S+), P\(stop-loss\) (\S+), "
    r"P\(table limit\) (\S+), expected spins (\S+)\)")
REFUSED_TITLE = re.compile(r"goal (\S+), stop-loss (\S+): refused, no exact odds for this setting")


def map_of(tmp_path, *arguments):
    """The map's root and its cells, [(fill, title), ...], row by row from the lowest goal."""
    path = tmp_path / "map.svg"
    completed = run_tool(*arguments, "--map", path)
    assert completed.returncode == 0, completed.stderr
    root = ElementTree.parse(path).getroot()
    assert root.tag == SVG + "svg"
    (cells,) = [g for g in root.iter(SVG + "g") if g.get("class") == "cells"]
    return root, [(rect.get("fill"), rect.find(SVG + "title").text)
                  for rect in cells.iter(SVG + "rect")]


def assert_cells_are_the_modules(cells, expected, goals, stop_losses, balance):
    assert len(cells) == len(goals) * len(stop_losses)
    for (fill, title), (goal, stop_loss) in zip(
            cells, [(goal, stop_loss) for goal in goals for stop_loss in stop_losses]):
        cell = expected[goals.index(goal)][stop_losses.index(stop_loss)]
        if cell is None:
            match = REFUSED_TITLE.fullmatch(title)
            assert match, title
            assert fill == "url(#refused)"
        else:
            match = CELL_TITLE.fullmatch(title)
            assert match, title
            result = cell.expected_final_balance - balance
            assert [float(value) for value in match.group(5, 6, 7, 8, 9)] == [
                cell.p_goal, result, cell.p_stop_loss, cell.p_table_limit, cell.expected_spins]
            assert match[3] == f"{100 * cell.p_goal:.2f}" and match[4] == f"{result:+.2f}"
            assert re.fullmatch(r"#[0-9a-f]{6}", fill)
        assert (float(match[1]), float(match[2])) == (goal, stop_loss)


@pytest.mark.parametrize("arguments, table_max, multiplier", [
    ([], None, 11),
    (["--table-max", "40", "--multiplier", "4"], 40, 4),
])
def test_the_maps_cells_are_the_modules_odds_map(tmp_path, arguments, table_max, multiplier):
    # Base unit 25 is above the goal, so 0.5 is the best: the map is drawn for it.
    settings = ["--balance", "500", "--goal", "20", "--stop-loss", "200", "--base-unit", "25",
                "--base-unit", "0.5", *arguments]
    assert json_of(*settings)["best"] == 0.5
    root, cells = map_of(tmp_path, *settings, "--goals", "0:50:2.5", "--stop-losses",
                         "25:400:25")
    goals = [2.5 * index for index in range(21)]
    stop_losses = [25.0 * index for index in range(1, 17)]
    expected = varnel_odds.odds_map(0.5, 500, goals, stop_losses, table_max,
                                    multiplier=multiplier)
    assert_cells_are_the_modules(cells, expected, goals, stop_losses, 500)
    fills = {fill for fill, _ in cells}
    assert len(fills) > 10          # P(goal) from 0 to 1 in many colours
    text = "".join(root.itertext())
    assert "with base unit 0.5" in text and "goal 20, stop-loss 200 (the command line's)" in text
    assert "stop-loss" in text and "100 %" in text     # the axis and the colour bar's labels
    assert len([g for g in root.iter(SVG + "g") if g.get("class") == "own-setting"]) == 1
    tick_labels = [t.text for t in root.iter(SVG + "text") if t.get("class") == "goal-tick"]
    assert tick_labels[0] == "0" and len(tick_labels) >= 5


def test_refused_cells_are_drawn_apart_and_named(tmp_path):
    # Stop-losses of 10^7 level-1 steps and more are past what the solver models.
    _, cells = map_of(tmp_path, "--balance", "500", "--goal", "20", "--stop-loss", "100",
                      "--base-unit", "1", "--goals", "0:30:10",
                      "--stop-losses", "100:20000100:10000000")
    goals, stop_losses = [0.0, 10.0, 20.0, 30.0], [100.0, 10000100.0, 20000100.0]
    expected = varnel_odds.odds_map(1, 500, goals, stop_losses)
    assert sum(cell is None for row in expected for cell in row) == 6
    assert_cells_are_the_modules(cells, expected, goals, stop_losses, 500)


def test_the_map_has_no_outline_where_the_grid_misses_the_command_lines_setting(tmp_path):
    root, _ = map_of(tmp_path, *GOOD, "--base-unit", "1", "--goals", "5:15:5",
                     "--stop-losses", "150:250:25")
    assert not [g for g in root.iter(SVG + "g") if g.get("class") == "own-setting"]
    assert "the command line's" not in "".join(root.itertext())


# --- The season's fan chart ---

def polyline_points(element):
    return [tuple(map(float, point.split(","))) for point in element.get("points").split()]


@pytest.mark.parametrize("arguments, season_arguments, keywords", SEASON_SETTINGS,
                         ids=[" ".join(s[0]) for s in SEASON_SETTINGS])
def test_the_season_chart_draws_the_best_base_units_bankroll_quantiles(
        tmp_path, arguments, season_arguments, keywords):
    path = tmp_path / "season.svg"
    completed = run_tool(*arguments, *SEASON_BASE_UNITS, "--season-chart", path)
    assert completed.returncode == 0, completed.stderr
    best = json_of(*arguments, *SEASON_BASE_UNITS)["best"]
    season = module_season(best, season_arguments, keywords)
    root = ElementTree.parse(path).getroot()
    assert root.tag == SVG + "svg"
    text = "".join(root.itertext())
    assert (f"over {season.sessions} session{'s' if season.sessions > 1 else ''} with base unit "
            f"{best:g} (P(ahead) {100 * season.p_ahead:.2f} %)") in text
    assert f"P(ruined) {100 * season.p_ruined:.2f} %" in text
    assert f"initial bankroll {season_arguments[0]:.2f}" in text

    # The bankroll axis, read back from its ticks, puts each session's median where it is.
    ticks = sorted((float(t.text), float(t.get("y"))) for t in root.iter(SVG + "text")
                   if t.get("class") == "bankroll-tick")
    assert len(ticks) >= 3
    (low, y_low), (high, y_high) = ticks[0], ticks[-1]

    def bankroll(y):
        return low + (y - y_low) / (y_high - y_low) * (high - low)

    sessions = sorted((float(t.text), float(t.get("x"))) for t in root.iter(SVG + "text")
                      if t.get("class") == "session-tick")
    assert sessions[0][0] == 0 and sessions[-1][0] == season.sessions
    (x_start, x_end) = sessions[0][1], sessions[-1][1]
    (median,) = [p for p in root.iter(SVG + "polyline") if p.get("class") == "median"]
    points = polyline_points(median)
    rows = [(season_arguments[0],) * 5, *season.bankroll_quantiles]
    assert len(points) == len(rows)
    unit = (high - low) / abs(y_high - y_low)   # a hundredth of a pixel is this much money
    for session, ((x, y), row) in enumerate(zip(points, rows)):
        assert x == pytest.approx(x_start + session / season.sessions * (x_end - x_start),
                                  abs=0.011)
        assert bankroll(y) == pytest.approx(row[2], abs=0.011 * unit)
    bands = [p for p in root.iter(SVG + "polygon") if p.get("class") == "band"]
    assert [b.find(SVG + "title").text for b in bands] == [
        "5 % to 95 % of the seasons", "25 % to 75 % of the seasons"]
    for band, (lower, upper) in zip(bands, [(0, 4), (1, 3)]):
        outline = polyline_points(band)
        assert len(outline) == 2 * len(rows)
        assert [bankroll(y) for _, y in outline] == pytest.approx(
            [row[upper] for row in rows] + [row[lower] for row in reversed(rows)],
            abs=0.011 * unit)


def test_the_table_lists_the_seasons_final_bankrolls_on_request():
    completed = run_tool("--balance", "100", "--goal", "10", "--stop-loss", "50",
                         "--base-unit", "1", "--sessions", "3", "--distribution")
    assert completed.returncode == 0, completed.stderr
    listing = completed.stdout.split(
        "Final bankrolls of the season with base unit 1:\n")[1].splitlines()
    assert listing[0].split() == ["bankroll", "probability"]
    season = varnel_odds.season(1, 100, 10, 50, 3)
    listed = [(bankroll, probability) for bankroll, probability in season.final_bankrolls
              if probability >= 1e-12]
    assert [line.split() for line in listing[1:len(listed) + 1]] == [
        [f"{bankroll:.2f}", f"{probability:.6g}"] for bankroll, probability in listed]
    rest = [probability for _, probability in season.final_bankrolls if probability < 1e-12]
    assert listing[len(listed) + 1:] == ([
        f"{'rest':>16}  {sum(rest):12.6g}  ({len(rest)} bankrolls, each below 1e-12)"]
        if rest else [])
