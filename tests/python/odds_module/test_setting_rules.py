"""One set of rules for the settings, through the three entry points: varnel_odds (ValueError
or TypeError naming the parameter), varnel-odds and the demo (exit 2, the same sentence in
both, naming the option). Each case is a setting's text as a player types it."""

import subprocess
import sys

import pytest

import varnel_odds
from conftest import BUILD_DIR, ROOT
from support import run_tool

DEMO = ROOT / "simhost" / "demo.py"
SETTINGS = {"base_unit": 1, "initial_balance": 1000, "goal": 100, "max_loss": 200}
OPTIONS = {"base_unit": "--base-unit", "initial_balance": "--balance", "goal": "--goal",
           "max_loss": "--stop-loss", "table_max": "--table-max"}
DEMO_OPTIONS = {**OPTIONS, "table_max": "--table-limit"}

# (setting, text, the rule it breaks)
CASES = [
    ("initial_balance", "0", "must be more than 0"),
    ("initial_balance", "-1", "must be more than 0"),
    ("goal", "-0.5", "must be 0 or more"),
    ("max_loss", "-200", "must be 0 or more"),
    ("table_max", "0", "must be more than 0"),
    ("table_max", "-5", "must be more than 0"),
    ("base_unit", "0", "must be more than 0"),
    ("goal", "nan", "must be a finite number"),
    ("initial_balance", "inf", "must be a finite number"),
    ("max_loss", "1e400", "must be a finite number"),
    ("initial_balance", "2e12", "must be at most 1000000000000"),
]


def typed(text):
    try:
        return int(text)
    except ValueError:
        return float(text)


@pytest.mark.parametrize("setting, text, rule", CASES)
def test_each_entry_point_refuses_with_the_same_rule(tmp_path, setting, text, rule):
    value = typed(text)
    with pytest.raises(ValueError) as refused:
        varnel_odds.odds(**{**SETTINGS, setting: value})
    assert str(refused.value) == f"odds() argument '{setting}' {rule}, got {value!r}"
    assert varnel_odds.setting_refusal(setting, value) == rule

    sentence = f"{OPTIONS[setting]} {rule}, got '{text}'"
    texts = {"--balance": "1000", "--goal": "100", "--stop-loss": "200", "--base-unit": "1",
             OPTIONS[setting]: text}
    tool = run_tool(*[f"{option}={text}" for option, text in texts.items()])
    assert (tool.returncode, tool.stderr.splitlines()[0]) == (2, f"varnel-odds: {sentence}")

    demo_sentence = f"{DEMO_OPTIONS[setting]} {rule}, got '{text}'"
    demo = subprocess.run([sys.executable, str(DEMO), "--build-dir", str(BUILD_DIR),
                           "--data-dir", str(tmp_path), f"{DEMO_OPTIONS[setting]}={text}"],
                          capture_output=True, text=True, timeout=120)
    assert (demo.returncode, demo.stderr.splitlines()[-1]) == (
        2, f"scripts/demo: error: {demo_sentence}")


@pytest.mark.parametrize("multiplier, text", [(1, "1"), (21, "21"), (None, "2.5")])
def test_the_multiplier_is_a_whole_number_from_2_to_20(multiplier, text):
    rule = "must be a whole number from 2 to 20"
    if multiplier is not None:
        with pytest.raises(ValueError, match=f"^odds\\(\\) argument 'multiplier' {rule}, got "):
            varnel_odds.odds(**SETTINGS, multiplier=multiplier)
    tool = run_tool("--balance", 1000, "--goal", 100, "--stop-loss", 200, "--base-unit", 1,
                    "--multiplier", text)
    assert (tool.returncode, tool.stderr.splitlines()[0]) == (
        2, f"varnel-odds: --multiplier {rule}, got '{text}'")


@pytest.mark.parametrize("setting", ["base_unit", "initial_balance", "goal", "max_loss",
                                     "table_max", "multiplier"])
def test_bool_is_no_setting(setting):
    with pytest.raises(TypeError, match=f"^odds\\(\\) argument '{setting}' must be int"):
        varnel_odds.odds(**{**SETTINGS, setting: True})
    with pytest.raises(TypeError):
        varnel_odds.setting_refusal(setting, True)
