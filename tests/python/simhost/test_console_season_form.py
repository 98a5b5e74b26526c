"""The console's season panel, its map of P(goal) and the odds panel's session length, with
neither a server nor a browser: the server's functions against varnel_odds itself, and the
solver's turns shared by the panels."""

import asyncio

import pytest

from simhost.console.form import check_form
from simhost.console.map_panel import around, map_summary
from simhost.console.odds_panel import session_length, table_time
from simhost.console.odds_turns import OddsTurns
from simhost.console.season_panel import CHART_POINTS, check_sessions, season_summary
from simhost.odds_text import percent
from simhost.settings import load_settings

from test_console_form import VALID, varnel_odds  # noqa: F401  (a fixture)


def checked(varnel_odds, **changed):
    run, errors = check_form({**VALID, **changed}, load_settings(), varnel_odds)
    assert errors == {}
    return run


# The sessions field's text -> (sessions, the sentence refusing it).
SESSIONS = [
    ("10", (10, None)), (" 1 ", (1, None)), ("10000", (10000, None)),
    ("0", (None, "Sessions must be a whole number from 1 to 10000, got 0.")),
    ("10001", (None, "Sessions must be a whole number from 1 to 10000, got 10001.")),
    ("0010", (10, None)),
    ("2.5", (None, "Sessions: '2.5' is not a whole number.")),
    ("-3", (None, "Sessions: '-3' is not a whole number.")),
    ("1e3", (None, "Sessions: '1e3' is not a whole number.")),
    ("٣", (None, "Sessions: '٣' is not a whole number.")),  # a digit int() would take
    ("9" * 400, (None, f"Sessions: '{'9' * 400}' is not a whole number.")),
    ("", (None, "Sessions: this field is empty.")),
    (" ", (None, "Sessions: this field is empty.")),
    (None, (None, "Sessions: this field is empty.")),
    (10, (None, "Sessions: this field is empty.")),  # no text: not what the page sends
]


@pytest.mark.parametrize("text, checked_sessions", SESSIONS)
def test_the_sessions_field_is_checked_as_the_forms_fields_are(text, checked_sessions):
    fields = {**VALID} if text is None else {**VALID, "season_sessions": text}
    assert check_sessions(fields) == checked_sessions


@pytest.mark.parametrize("sessions", [1, 10, CHART_POINTS, 1234])
def test_the_season_panel_words_the_seasons_figures(varnel_odds, sessions):
    settings = load_settings()
    season = varnel_odds.season(0.1, 500, 20, 200, sessions, settings.street_limit)
    summary = season_summary(checked(varnel_odds), sessions, settings, varnel_odds)
    chart = summary.pop("chart")
    assert summary == {
        "sessions": sessions, "p_every_won": percent(season.p_every_session_won),
        "p_ahead": percent(season.p_ahead), "p_ruined": percent(season.p_ruined),
        "expected": f"{season.expected_final_bankroll:.2f}, loss "
                    f"{500 - season.expected_final_bankroll:.2f} over the season",
        "start": 500, "street_limit": "300.00"}
    # The chart: the start, then sessions with the bankroll's quantiles after each, the last
    # always among them, at most CHART_POINTS.
    assert chart[0] == [0, 500, 500, 500, 500, 500]
    drawn = [row[0] for row in chart[1:]]
    assert drawn[-1] == sessions and len(drawn) == min(sessions, CHART_POINTS)
    assert drawn == sorted(set(drawn))
    for session, *quantiles in chart[1:]:
        assert tuple(quantiles) == season.bankroll_quantiles[session - 1]


def test_ten_sessions_at_the_defaults(varnel_odds):
    summary = season_summary(checked(varnel_odds), 10, load_settings(), varnel_odds)
    assert (summary["p_every_won"], summary["p_ahead"], summary["p_ruined"]) == (
        "3.90 %", "18.85 %", "39.66 %")
    assert summary["expected"] == "300.63, loss 199.37 over the season"


def test_a_season_the_solver_refuses_shows_its_sentence(varnel_odds):
    huge = {**checked(varnel_odds), "initial_balance": 2_000_000, "max_loss": 2_000_000}
    with pytest.raises(ValueError) as refusal:
        varnel_odds.season(0.1, 2_000_000, 20, 2_000_000, 3, load_settings().street_limit)
    assert season_summary(huge, 3, load_settings(), varnel_odds) == {
        "refusal": str(refusal.value)}


# (the form's value, the base unit) -> the map's amounts around it.
AROUND = [
    ((20, 0.1), [10, 12.5, 15, 17.5, 20, 22.5, 25, 27.5, 30]),
    ((200, 0.1), [100, 125, 150, 175, 200, 225, 250, 275, 300]),
    ((23.7, 0.5), [11.7, 14.7, 17.7, 20.7, 23.7, 26.7, 29.7, 32.7, 35.7]),  # whole units
    ((0.3, 0.1), [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]),  # none below 0
    ((0, 1), [0, 1, 2, 3, 4, 5, 6, 7, 8]),
]


@pytest.mark.parametrize("value_and_unit, amounts", AROUND)
def test_the_map_spans_about_half_to_one_and_a_half_times_the_forms_value(value_and_unit,
                                                                          amounts):
    assert around(*value_and_unit) == amounts


def test_the_maps_cells_are_odds_maps_and_refuse_what_the_table_would(varnel_odds):
    settings = load_settings()
    run = checked(varnel_odds, initial_balance="250")
    summary = map_summary(run, settings, varnel_odds)
    goals = [10, 12.5, 15, 17.5, 20, 22.5, 25, 27.5, 30]
    max_losses = [100, 125, 150, 175, 200, 225, 250, 275, 300]
    assert (summary["goals"], summary["max_losses"]) == (goals, max_losses)
    assert (summary["goal"], summary["max_loss"]) == (20, 200)
    grid = varnel_odds.odds_map(0.1, 250, goals, max_losses, settings.street_limit)
    for goal, row, cells in zip(goals, summary["cells"], grid):
        for max_loss, shown, odds in zip(max_losses, row, cells):
            if max_loss > 250:
                assert shown == {"refused": f"goal {goal:.2f}, stop-loss {max_loss:.2f}: "
                                            f"stop-loss {max_loss:.2f} is above the starting "
                                            f"balance"}
                continue
            same = varnel_odds.odds(0.1, 250, goal, max_loss, settings.street_limit)
            assert (odds.p_goal, odds.expected_final_balance) == (
                same.p_goal, same.expected_final_balance)
            assert shown == {
                "p_goal": percent(same.p_goal), "share": same.p_goal,
                "title": f"goal {goal:.2f}, stop-loss {max_loss:.2f}: P(goal) "
                         f"{percent(same.p_goal)}, P(stop-loss) {percent(same.p_stop_loss)}, "
                         f"P(table limit) {percent(same.p_table_limit)}, "
                         f"loss {250 - same.expected_final_balance:.2f} per run, about "
                         f"{same.expected_spins:.0f} spins"}


def test_cells_the_solver_refuses_show_its_sentence(varnel_odds):
    settings = load_settings()
    run = {**checked(varnel_odds), "initial_balance": 2_000_000, "max_loss": 2_000_000}
    summary = map_summary(run, settings, varnel_odds)
    with pytest.raises(ValueError) as refusal:
        varnel_odds.odds(0.1, 2_000_000, 20, 2_000_000, settings.street_limit)
    centre = summary["cells"][4][4]
    assert centre == {"refused": f"goal 20.00, stop-loss 2000000.00: {refusal.value}"}
    assert "the exact solver models at most" in centre["refused"]


# odds().spins_quantiles, the seconds a spin -> the odds panel's two lines.
LENGTHS = [
    ((270, 322, 374), 30, ("half of the runs end within 270 spins, 90 % within 322",
                           "2 h 15 min and 2 h 41 min of table time, at 30 s a spin")),
    ((3, 40, 80), 0.5, ("half of the runs end within 3 spins, 90 % within 40",
                        "2 s and 20 s of table time, at 0.5 s a spin")),
    ((0, 0, 0), 30, ("every run ends before its first spin", "none")),
    (None, 30, ("not counted for settings this long", "not counted for settings this long")),
]


@pytest.mark.parametrize("quantiles, seconds_a_spin, lines", LENGTHS)
def test_the_session_length_in_spins_and_table_time(quantiles, seconds_a_spin, lines):
    assert session_length(quantiles, seconds_a_spin) == dict(zip(("length", "length_time"),
                                                                 lines))


@pytest.mark.parametrize("seconds, text", [(0, "0 s"), (29, "29 s"), (30, "30 s"),
                                           (31, "1 min"), (59 * 60 + 29, "59 min"),
                                           (59 * 60 + 31, "1 h 00 min"),
                                           (3 * 3600 + 5 * 60, "3 h 05 min")])
def test_table_time_as_a_player_reads_it(seconds, text):
    assert table_time(seconds) == text


def test_each_panel_keeps_its_own_place_in_the_wait():
    async def requests():
        turns = OddsTurns()
        assert await turns.take("odds")  # the solver is free
        season = asyncio.ensure_future(turns.take("season"))
        odds = asyncio.ensure_future(turns.take("odds"))
        await asyncio.sleep(0)  # both wait, neither replaced by the other
        newer_odds = asyncio.ensure_future(turns.take("odds"))
        assert await odds is False
        map_request = asyncio.ensure_future(turns.take("map"))
        await asyncio.sleep(0)
        assert not (season.done() or newer_odds.done() or map_request.done())
        turns.pass_on()  # in the order the kinds came: the season first
        assert await season and not newer_odds.done()
        turns.pass_on()
        assert await newer_odds and not map_request.done()
        map_request.cancel()  # given up while it waited
        await asyncio.sleep(0)
        turns.pass_on()
        assert not turns.solving
        assert await turns.take("season")

    asyncio.run(requests())
