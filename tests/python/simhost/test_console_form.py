"""The console's form rules, its odds panel and its turns at the solver, the odds' wording
that the demo shares, and the past runs as the console lists and exports them, with neither
a server nor a browser."""

import asyncio

import pytest

from simhost.console.form import FORM_DEPTH, check_form, form_file_fields, parse_form
from simhost.console.odds_panel import (QUICK_STEPS, goal_band, odds_summary, result_kind,
                                        too_many_steps)
from simhost.console.odds_turns import OddsTurns
from simhost.console.past_runs import iso_date, past_run, runs_csv
from simhost.odds_text import expected_result, percent, profit_or_loss
from simhost.settings import load_settings
from support import run_tool

VALID = {"casino": "Simulated Casino", "table": "Roulette 1", "currency": "EUR",
         "base_unit": "0.1", "initial_balance": "500", "goal": "20", "max_loss": "200",
         "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}


@pytest.fixture(scope="module")
def varnel_odds():
    return pytest.importorskip("varnel_odds")


# Fields changed from VALID -> the sentences naming the fields that the form refuses (the
# names, the balance and the stop-loss above it are in test_console_runs.py).
FORMS = [
    ({"casino": " ", "goal": None, "option_menu_ST_varnel": 7},
     {"casino": "Casino: this field is empty.", "goal": "Profit goal: this field is empty.",
      "option_menu_ST_varnel": "Street to leave open: this field is empty."}),
    ({"option_menu_strategy": "Martingale"},
     {"option_menu_strategy": "Strategy: the console plays Varnel only."}),
    *[({"option_menu_ST_varnel": street},
       {"option_menu_ST_varnel": "Street to leave open: choose a street from 1 to 12."})
      for street in ("0", "13", "007", "7.0", " 7", "٧")],
    ({"option_menu_ST_varnel": "12"}, {}),
    ({"goal": "twenty"}, {"goal": "Profit goal: 'twenty' is not a number."}),
    ({"goal": "-1"}, {"goal": "Profit goal must be 0 or more, got -1."}),
    ({"max_loss": "nan"}, {"max_loss": "Stop-loss must be a finite number, got nan."}),
    ({"base_unit": "0"}, {"base_unit": "Base unit must be more than 0, got 0."}),
    ({"base_unit": "0.05"}, {"base_unit": "Base unit 0.05 cannot be made from this table's "
                                          "chips 0.1, 0.5, 1, 5, 25, 100, 500."}),
    # A goal or a stop-loss of 0 plays: the run ends before its first spin.
    ({"goal": "0"}, {}),
    ({"max_loss": "0"}, {}),
]


@pytest.mark.parametrize("changed, errors", FORMS)
def test_each_refused_field_is_named_in_the_pages_words(varnel_odds, changed, errors):
    run, refused = check_form({**VALID, **changed}, load_settings(), varnel_odds)
    assert refused == errors
    assert (run is None) == bool(errors)


@pytest.mark.parametrize("fields", [None, [], "casino", 7])
def test_what_is_no_set_of_fields_is_refused_whole(varnel_odds, fields):
    assert check_form(fields, load_settings(), varnel_odds) == (
        None, {"form": "The form did not arrive as a set of fields."})


@pytest.mark.parametrize("live_stats, shown", [(None, False), ("1", True), (True, True),
                                               ("0", False), ("true", False), (1, False)])
def test_a_checked_form_is_saved_as_the_host_saves_it(varnel_odds, live_stats, shown):
    fields = {**VALID, "casino": "  Café  "} | ({} if live_stats is None
                                                 else {"liveStats": live_stats})
    run, _ = check_form(fields, load_settings(), varnel_odds)
    assert run == {"casino": "Café", "table": "Roulette 1", "currency": "EUR",
                   "base_unit": 0.1, "initial_balance": 500, "goal": 20, "max_loss": 200,
                   "street": 7, "live_stats": shown}
    saved = form_file_fields(run)
    assert saved.pop("liveStats", None) == (["1"] if shown else None)
    assert saved == {"casino": ["Café"], "table": ["Roulette 1"], "currency": ["EUR"],
                     "base_unit": ["0.1"], "initial_balance": ["500"], "goal": ["20"],
                     "max_loss": ["200"], "option_menu_strategy": ["Varnel"],
                     "option_menu_ST_varnel": ["7"]}


# A body -> what parse_form gives the rules (None: no form at all).
BODIES = [
    ('{"goal": "20"}', {"goal": "20"}),
    ('{"goal": ["20"]}', {"goal": ["20"]}),
    ('{"goal": [["20"]]}', None),  # deeper than FORM_DEPTH
    ('{"goal": "[[[[[[[[[[[["}', {"goal": "[[[[[[[[[[[["}),  # brackets in a text count not
    ('{"goal": "\\"[[[["}', {"goal": '"[[[['}),
    ("[" * 100_000, None),  # refused before the parser recurses
    ('{"goal": "20"', None),
    ("", None),
]


@pytest.mark.parametrize("body, fields", BODIES)
def test_a_body_is_a_shallow_json_object_or_none(body, fields):
    assert FORM_DEPTH == 2
    assert parse_form(body) == fields


@pytest.fixture
def run(varnel_odds):
    run, _ = check_form(VALID, load_settings(), varnel_odds)
    return run


def test_the_odds_panel_words_the_solvers_figures(varnel_odds, run):
    settings = load_settings()
    summary = odds_summary(run, settings, [0.1, 0.5, 1], varnel_odds)
    odds = varnel_odds.odds(0.1, 500, 20, 200, settings.street_limit)
    faster = varnel_odds.odds(0.1, 500, 20, 200, settings.street_limit, multiplier=12)
    best = varnel_odds.best_base_unit([0.1, 0.5, 1], 500, 20, 200, settings.street_limit)
    expected = profit_or_loss(odds.expected_final_balance, 500)
    assert summary == {
        "p_goal": percent(odds.p_goal), "p_goal_band": "good",
        "p_stop_loss": percent(odds.p_stop_loss),
        "p_table_limit": percent(odds.p_table_limit), "expected": expected,
        "expected_kind": "loss",
        "expected_spins": f"about {odds.expected_spins:.0f} spins", "street_limit": "300.00",
        "length": "half of the runs end within 270 spins, 90 % within 322",
        "length_time": "2 h 15 min and 2 h 41 min of table time, at 30 s a spin",
        "what_if": (f"x12: P(goal) {percent(faster.p_goal)}, "
                    f"{profit_or_loss(faster.expected_final_balance, 500)} (x11: {expected})"),
        "best_base_unit": f"{best.base_unit} with P(goal) {percent(best.p_goal)} among "
                          f"0.1, 0.5, 1"}
    assert summary["p_goal"] == "72.30 %" and expected == "loss 23.49 per run"
    assert odds.spins_quantiles[:2] == (270, 322) and settings.round_length == 30


@pytest.mark.parametrize("p_goal, band", [(1, "good"), (0.6, "good"), (0.5999, "even"),
                                           (0.4, "even"), (0.3999, "poor"), (0, "poor")])
def test_the_headline_reads_good_from_60_and_poor_below_40_percent(p_goal, band):
    assert goal_band(p_goal) == band


@pytest.mark.parametrize("final, kind", [(500.01, "profit"), (500.004, "even"),
                                         (499.996, "even"), (499.99, "loss")])
def test_the_expected_result_is_a_profit_or_loss_as_its_words_say(final, kind):
    assert result_kind(final, 500) == kind
    assert profit_or_loss(final, 500).startswith({"even": "break", "profit": "profit",
                                                  "loss": "loss"}[kind])


def test_past_the_bound_the_panel_gives_the_tools_command(varnel_odds, run):
    """At QUICK_STEPS steps the panel solves; one base unit more of span, it names the
    varnel-odds command, which answers for those settings."""
    settings = load_settings()
    at_bound = {**run, "goal": 100, "max_loss": QUICK_STEPS * 0.1 - 100,
                "initial_balance": 10_000}
    assert too_many_steps(at_bound, settings) is None
    past = {**at_bound, "goal": at_bound["goal"] + 0.1}
    refusal = too_many_steps(past, settings)
    assert refusal.startswith(f"These settings span more than {QUICK_STEPS} steps")
    summary = odds_summary({**past, "base_unit": 0.5}, settings, [0.1, 0.5], varnel_odds)
    quick, slow = summary["best_base_unit"].split("; ")
    assert quick.endswith(" among 0.5")
    assert slow.startswith("0.1: too many steps to solve as you type, varnel-odds ")
    command = slow.split(", varnel-odds ")[1].split()
    answer = run_tool(*command)
    assert answer.returncode == 0, answer.stderr


def test_settings_the_solver_refuses_show_its_sentence(varnel_odds, run):
    huge = {**run, "initial_balance": 2_000_000, "max_loss": 2_000_000}
    summary = odds_summary(huge, load_settings(), [0.1], varnel_odds)
    with pytest.raises(ValueError) as refusal:
        varnel_odds.odds(0.1, 2_000_000, 20, 2_000_000, load_settings().street_limit)
    assert summary == {"refusal": str(refusal.value)}
    assert "the exact solver models at most" in summary["refusal"]


# The expected final balance, the start -> the result per run, without "per run", and in a
# sentence, as the demo and the console say them.
RESULTS = [
    (520, 500, "profit 20.00 per run", "profit 20.00", "expected profit 20.00 per run"),
    (476.51, 500, "loss 23.49 per run", "loss 23.49", "expected loss 23.49 per run"),
    (500.004, 500, "break even", "break even", "expected to break even"),
    (499.996, 500, "break even", "break even", "expected to break even"),  # rounds to -0.0
    (499.994, 500, "loss 0.01 per run", "loss 0.01", "expected loss 0.01 per run"),
]


@pytest.mark.parametrize("final, start, per_run, short, sentence", RESULTS)
def test_a_runs_expected_result_in_words(final, start, per_run, short, sentence):
    assert profit_or_loss(final, start) == per_run
    assert profit_or_loss(final, start, per_run=False) == short
    assert expected_result(final, start) == sentence


@pytest.mark.parametrize("probability, text", [(0.723, "72.30 %"), (1.0, "100.00 %"),
                                               (0.0, "0.00 %"), (0.00004, "0.00 %")])
def test_a_probability_in_percent(probability, text):
    assert percent(probability) == text


def test_one_solve_at_a_time_and_only_the_newest_waits():
    async def requests():
        turns = OddsTurns()
        assert await turns.take()  # the solver is free
        second = asyncio.ensure_future(turns.take())
        await asyncio.sleep(0)  # the second waits
        third = asyncio.ensure_future(turns.take())
        assert await second is False  # superseded by the third
        assert not third.done()
        turns.pass_on()  # the first solve ends: the third's turn
        assert await third
        assert turns.solving
        turns.pass_on()
        assert not turns.solving
        assert await turns.take()  # free again

    asyncio.run(requests())


# The past runs.

RECORD = {"id": 4, "saved_at": "2027-01-04T10:00:00", "date": "04/01/2027", "casino": "C, the",
          "strategy": "varnel", "base_unit": 0.1, "initial_balance": 500, "goal": 20,
          "final_balance": 476.51, "result": "Lost", "duration": "0:04:10",
          "table_name": "Roulette 1", "seed": 3, "max_loss": 200.0, "street": 7}


@pytest.mark.parametrize("date, shown", [("04/01/2027", "2027-01-04"), ("4/1/2027", "2027-01-04"),
                                         ("31/02/2027", "31/02/2027"), ("today", "today"),
                                         (None, None), (20270104, 20270104)])
def test_the_plug_ins_dates_read_as_iso_and_any_other_value_as_it_is(date, shown):
    assert iso_date(date) == shown


def test_a_past_run_gains_its_profit_and_keeps_what_the_host_kept_as_text():
    assert past_run(RECORD) == {
        "id": 4, "date": "2027-01-04", "casino": "C, the", "table": "Roulette 1",
        "base_unit": 0.1, "initial_balance": 500, "goal": 20, "max_loss": 200.0, "street": 7,
        "final_balance": 476.51, "profit": -23.49, "result": "Lost", "duration": "0:04:10"}
    odd = past_run({**RECORD, "final_balance": "(476.51,)", "max_loss": None, "street": None})
    assert (odd["final_balance"], odd["profit"], odd["max_loss"], odd["street"]) == \
        ("(476.51,)", None, None, None)


def test_the_csv_quotes_what_needs_it_and_leaves_missing_values_empty():
    text = runs_csv([RECORD, {**RECORD, "id": 5, "max_loss": None, "street": None,
                              "final_balance": "lots", "base_unit": True}])
    assert text == (
        "id,date,casino,table,base_unit,initial_balance,goal,max_loss,street,final_balance,"
        "profit,result,duration\r\n"
        '4,2027-01-04,"C, the",Roulette 1,0.10,500.00,20.00,200.00,7,476.51,-23.49,Lost,'
        "0:04:10\r\n"
        '5,2027-01-04,"C, the",Roulette 1,True,500.00,20.00,,,lots,,Lost,0:04:10\r\n')
    assert runs_csv([]) == ("id,date,casino,table,base_unit,initial_balance,goal,max_loss,"
                            "street,final_balance,profit,result,duration\r\n")
