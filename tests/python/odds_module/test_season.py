"""varnel_odds.season() against a season in exact rational arithmetic (tests/shared/oracles/
season.py), one session against odds(), its rules; varnel_odds.odds_map() cell by cell
against odds(); both as extension functions (argument errors, the lock released while they
solve)."""

import math
import signal
import traceback

import pytest

from interrupted_call import interrupted_by_other_thread
from oracles.season import season as exact_season

import varnel_odds


def within_the_seasons_error(actual, exact):
    """Relative 1e-9 of the exact value, or 1e-15 below that."""
    return abs(actual - float(exact)) <= max(1e-15, 1e-9 * float(exact))


# (base unit, balance, goal, stop-loss, sessions, table maximum, multiplier), whole numbers
EXACT_SEASONS = [
    (1, 100, 3, 95, 4, None, 11),     # a lost session leaves the bankroll below the stop-loss
    (1, 100, 20, 50, 6, 5, 11),       # the table stops a run after a loss, often above its
                                      # start
    (1, 150, 10, 140, 5, None, 11),   # a win after a loss comes back: ruined at the first loss
    (1, 300, 10, 40, 8, None, 11),    # no session can end below the stop-loss
    (2, 200, 30, 150, 4, 10, 11),     # ruin and endings above the start together
    (1, 1500, 3, 1470, 3, None, 11),  # a win at level 3 drops 11
    (1, 100, 4, 70, 4, None, 3),      # stakes threefold: a win at level 2 drops 8
]


@pytest.mark.parametrize("settings", EXACT_SEASONS, ids=[str(s) for s in EXACT_SEASONS])
def test_agrees_with_the_season_in_exact_arithmetic(settings):
    base_unit, balance, goal, stop_loss, sessions, table_max, multiplier = settings
    every_won, ahead, ruined, expected, finals, quantiles = exact_season(
        base_unit, balance, goal, stop_loss, sessions, table_max, multiplier)
    season = varnel_odds.season(base_unit, balance, goal, stop_loss, sessions, table_max,
                                multiplier=multiplier)
    assert season.sessions == sessions
    assert within_the_seasons_error(season.p_every_session_won, every_won)
    assert within_the_seasons_error(season.p_ahead, ahead)
    assert within_the_seasons_error(season.p_ruined, ruined)
    assert season.expected_final_bankroll == pytest.approx(float(expected), rel=1e-9)
    reported = dict(season.final_bankrolls)
    assert all(within_the_seasons_error(reported.get(bankroll, 0.0), probability)
               for bankroll, probability in finals.items())
    assert set(reported) <= set(finals)
    assert [list(row) for row in season.bankroll_quantiles] == quantiles
    assert [bankroll for bankroll, _ in season.final_bankrolls] == sorted(reported)


def test_the_exact_seasons_show_what_they_are_there_for():
    """Ruin in some, none in another, and sessions ending above their start short of the goal
    in the seasons with a table limit."""
    ruined = [exact_season(*s)[2] for s in EXACT_SEASONS]
    assert ruined[0] > 0 and ruined[3] == 0
    for settings in (EXACT_SEASONS[1], EXACT_SEASONS[4]):
        base_unit, balance, goal, stop_loss, _, table_max, _ = settings
        run = varnel_odds.odds(base_unit, balance, goal, stop_loss, table_max)
        assert any(balance < final < balance + goal and probability > 0
                   for final, probability in run.final_balances)


@pytest.mark.parametrize("settings", [(0.1, 500, 20, 200), (1, 1000, 100, 200),
                                      (0.37, 250.5, 33.3, 80.25), (1, 100, 20, 50, 5),
                                      (3, 1000, 0, 200)])
def test_one_session_is_the_run(settings):
    odds = varnel_odds.odds(*settings)
    season = varnel_odds.season(*settings[:4], 1, *settings[4:])
    assert season.final_bankrolls == odds.final_balances
    assert season.p_every_session_won == odds.p_goal
    assert season.p_ruined == 0
    start = round(settings[1], 2)
    assert season.p_ahead == pytest.approx(
        math.fsum(p for balance, p in odds.final_balances if balance > start), rel=1e-14)
    assert season.expected_final_bankroll == pytest.approx(odds.expected_final_balance,
                                                           rel=1e-12)


def test_the_result_is_an_immutable_record_of_plain_values():
    season = varnel_odds.season(0.1, 1000, 100, 200, 30)
    assert type(season) is varnel_odds.Season
    assert type(season.sessions) is int and season.sessions == 30
    assert all(type(value) is float for value in season[1:5])
    assert sum(p for _, p in season.final_bankrolls) == pytest.approx(1, abs=1e-12)
    assert len(season.bankroll_quantiles) == 30
    assert all(type(row) is tuple and len(row) == 5 and list(row) == sorted(row)
               for row in season.bankroll_quantiles)
    assert season.p_every_session_won == pytest.approx(
        varnel_odds.odds(0.1, 1000, 100, 200).p_goal ** 30, rel=1e-12)
    with pytest.raises(AttributeError):
        season.p_ahead = 1.0
    assert repr(season).startswith("varnel_odds.Season(sessions=30, p_every_session_won=")


def test_a_season_ends_early_once_a_bankroll_no_longer_covers_the_stop_loss():
    # Every loss ends a run 11 below its start, and 89 to 91 no longer cover 95.
    season = varnel_odds.season(1, 100, 3, 95, 2)
    win = 33 / 37
    assert season.p_ruined == pytest.approx(1 - win**3, rel=1e-14)
    assert dict(season.final_bankrolls)[106] == pytest.approx(win**6, rel=1e-14)
    assert season.bankroll_quantiles == ((89, 91, 103, 103, 103), (89, 91, 106, 106, 106))


@pytest.mark.parametrize("sessions, error, message", [
    (0, ValueError, "season() argument 'sessions' must be a whole number from 1 to 10000, "
                    "got 0"),
    (10001, ValueError, "season() argument 'sessions' must be a whole number from 1 to "
                        "10000, got 10001"),
    (-3, ValueError, "season() argument 'sessions' must be a whole number from 1 to 10000, "
                     "got -3"),
    (2.0, TypeError, "season() argument 'sessions' must be int, not float"),
    (True, TypeError, "season() argument 'sessions' must be int, not bool"),
    (None, TypeError, "season() argument 'sessions' must be int, not NoneType"),
])
def test_sessions_are_a_whole_number_from_1_to_10000(sessions, error, message):
    with pytest.raises(error) as refused:
        varnel_odds.season(1, 1000, 100, 200, sessions)
    assert str(refused.value) == message


def test_the_most_sessions_are_taken():
    assert len(varnel_odds.season(1, 100, 3, 95, 10000).bankroll_quantiles) == 10000
    assert varnel_odds.setting_refusal("sessions", 10000) is None
    assert varnel_odds.setting_refusal("sessions", 0) == "must be a whole number from 1 to 10000"
    assert varnel_odds.setting_refusal("sessions", 2.5) == \
        "must be a whole number from 1 to 10000"


@pytest.mark.parametrize("settings, message", [
    ((1, 1000, 100, 1000.01), "season() argument 'max_loss' must be at most the initial "
                              "balance, got 1000.01"),
    ((1, 100, 5, 200), "season() argument 'max_loss' must be at most the initial balance, "
                       "got 200"),
    ((0, 1000, 100, 200), "season() argument 'base_unit' must be more than 0, got 0"),
    ((1, 1000, 100, -1), "season() argument 'max_loss' must be 0 or more, got -1"),
    ((0.123, 1000, 100, 200), "not a whole number of level-1 win steps"),
])
def test_refusals_name_the_setting_as_odds_does(settings, message):
    with pytest.raises(ValueError) as refused:
        varnel_odds.season(*settings, 3)
    assert message in str(refused.value)


def test_a_stop_loss_above_the_balance_is_the_seasons_own_rule():
    assert varnel_odds.odds(1, 100, 5, 200).p_goal > 0  # one run may play on credit
    # Rounded to cents as the run rounds it: 1000.004 is the balance.
    assert varnel_odds.season(1, 1000, 100, 1000.004, 2).sessions == 2


def test_the_parameters_and_their_keywords():
    by_position = varnel_odds.season(1, 1000, 100, 200, 3, 50, multiplier=12)
    by_keyword = varnel_odds.season(multiplier=12, table_max=50, sessions=3, max_loss=200,
                                    goal=100, initial_balance=1000, base_unit=1)
    assert by_position == by_keyword
    with pytest.raises(TypeError, match="takes at most 6 positional arguments"):
        varnel_odds.season(1, 1000, 100, 200, 3, None, 11)
    with pytest.raises(TypeError, match="missing required argument 'sessions'"):
        varnel_odds.season(1, 1000, 100, 200)


# --- The map ---

GOALS = [5, 20, 0, 60, -1, 150.5]
STOP_LOSSES = [10, 200, -5, 1.05, 400, 75.5]


def odds_or_none(*settings, multiplier):
    try:
        return varnel_odds.odds(*settings, multiplier=multiplier)
    except ValueError:
        return None


@pytest.mark.parametrize("settings", [(0.1, 500), (1, 200, 11), (0.5, 300, None, 2),
                                      (1, 1000, None, 13)],
                         ids=["tenths", "table", "doubling", "thirteenfold"])
def test_each_cell_is_what_odds_gives_for_its_setting(settings):
    base_unit, balance, *more = settings
    table_max = more[0] if more else None
    multiplier = more[1] if len(more) > 1 else 11
    rows = varnel_odds.odds_map(base_unit, balance, GOALS, STOP_LOSSES, table_max,
                                multiplier=multiplier)
    assert type(rows) is tuple and len(rows) == len(GOALS)
    for goal, row in zip(GOALS, rows):
        assert type(row) is tuple and len(row) == len(STOP_LOSSES)
        for stop_loss, cell in zip(STOP_LOSSES, row):
            odds = odds_or_none(base_unit, balance, goal, stop_loss, table_max,
                                multiplier=multiplier)
            if odds is None:
                assert cell is None, (goal, stop_loss)
            else:
                assert type(cell) is varnel_odds.MapCell
                assert tuple(cell) == tuple(odds[:5]), (goal, stop_loss)
                assert cell.p_goal == odds.p_goal


def test_a_refused_setting_is_none_and_a_refused_base_is_an_error():
    (row,) = varnel_odds.odds_map(1, 1000, [100], [-200, 200, math.inf])
    assert row[0] is None and row[2] is None and row[1].p_goal > 0
    with pytest.raises(ValueError, match="odds_map\\(\\) argument 'base_unit' must be more "
                                         "than 0, got 0"):
        varnel_odds.odds_map(0, 1000, [100], [200])
    # A base unit whose stakes do not climb in whole steps: every cell refused.
    assert varnel_odds.odds_map(0.123, 1000, [100, 50], [200]) == ((None,), (None,))
    assert varnel_odds.odds_map(1, 1000, [], [200]) == ()
    assert varnel_odds.odds_map(1, 1000, [100], []) == ((),)


@pytest.mark.parametrize("goals, max_losses, message", [
    (5, [200], "odds_map() argument 'goals' must be an iterable of ints or floats, not int"),
    ([100], ["200"], "odds_map() argument 'max_losses' must be int or float, not str"),
    ([True], [200], "odds_map() argument 'goals' must be int or float, not bool"),
])
def test_the_goals_and_stop_losses_are_iterables_of_numbers(goals, max_losses, message):
    with pytest.raises(TypeError) as refused:
        varnel_odds.odds_map(1, 1000, goals, max_losses)
    assert str(refused.value) == message


def test_the_map_iterates_each_iterable_once():
    goals = iter([10, 20])
    (ten, twenty) = varnel_odds.odds_map(1, 1000, goals, (stop for stop in [100, 200]))
    assert len(ten) == 2 and twenty[1] == varnel_odds.odds_map(1, 1000, [20], [200])[0][0]


# --- As extension functions ---

@pytest.mark.heavy
@pytest.mark.skipif(not hasattr(signal, "SIGALRM"), reason="needs SIGALRM (POSIX)")
@pytest.mark.parametrize("solve", [
    lambda: varnel_odds.season(0.01, 1000, 100, 200, 100),  # about half a second
    lambda: varnel_odds.odds_map(0.01, 10000, range(100, 4100, 100),
                                 range(200, 8200, 200)),   # 1600 cells of up to 1.2e6 states
], ids=["season", "odds_map"])
def test_other_threads_run_and_a_signal_handler_that_raises_ends_a_long_solve(solve):
    raised = interrupted_by_other_thread(solve)
    assert raised is not None, "the solve ended before the other thread could signal"
    assert [entry.name for entry in traceback.extract_tb(raised.__traceback__)][-1] == \
        "on_alarm"


def test_docstrings_and_signatures():
    import inspect

    assert str(inspect.signature(varnel_odds.season)) == \
        "(base_unit, initial_balance, goal, max_loss, sessions, table_max=None, *, " \
        "multiplier=11)"
    assert str(inspect.signature(varnel_odds.odds_map)) == \
        "(base_unit, initial_balance, goals, max_losses, table_max=None, *, multiplier=11)"
    assert "ruined" in varnel_odds.season.__doc__
    assert "None where" in varnel_odds.odds_map.__doc__
