"""Whole live runs on the simulated table, by the strategy module and by the plain
transcription of its steps: one bet per round, each bet the stake deducted, each number read
once and in order; the records, the e-mail and the chart hold the run; and replaying the
numbers the run read through the transcription gives the same run."""

import dataclasses
import email
import email.policy
import json
import pathlib
import sqlite3

import pytest

from oracles import live_run
from simhost.clock import VirtualClock
from simhost.settings import load_settings
from support import load_simhost_module

CASINO, TABLE, CURRENCY, TO, VERSION = "Simulated Casino", "Roulette 1", "EUR", "me@example.org", 3


@dataclasses.dataclass
class Scenario:
    table: dict
    base_unit: float
    balance: float
    goal: float
    stop_loss: float
    street: int
    result: str
    placements: tuple     # host operations the run must have used


SCENARIOS = {
    # The demo's settings: a long run, with repeats after wins and a climb to level 3.
    "demo": Scenario(dict(seed=7), 0.1, 500, 20, 200, 7, "Won",
                     ("click_at_repeat", "find_best_combination")),
    # Chips for which a level-3 stake is cheaper by doubling; ends below the stop-loss.
    "doubling": Scenario(dict(seed=32, chips=(1, 5, 25, 100, 500), street_limit=5000),
                         1, 5000, 30, 2000, 12, "Lost",
                         ("click_at_double", "click_at_repeat", "find_best_combination")),
    # A street limit that stops the progression before level 3.
    "table limit": Scenario(dict(seed=2, street_limit=10), 0.1, 1000, 5, 1000, 1,
                            "Table Limit", ("click_at_repeat",)),
}


def test_dravik_offers_every_host_operation_once_a_table_is_open(appdata):
    from hoststubs.Dravik import OPERATIONS

    Dravik = load_simhost_module("Dravik")
    assert all(callable(getattr(Dravik, name)) for name in OPERATIONS)
    with pytest.raises(RuntimeError, match="no table is open"):
        Dravik.can_I_bet(CASINO, TABLE)
    host = Dravik.open_table(load_settings(pre_start=5), balance=100)
    assert Dravik.current_host() is host
    assert Dravik.is_light(CASINO, TABLE) and Dravik.format_time(61) == "0:01:01"
    assert (appdata / "runs.sqlite3").exists()


@pytest.fixture
def appdata(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    return tmp_path / "Halvorn_Roulette"


@pytest.fixture(params=["transcription", "Varnel"])
def strategy(request, monkeypatch):
    """The module whose Varnel_Strategy plays, with its host bindings restored afterwards."""
    module = live_run if request.param == "transcription" else request.getfixturevalue("varnel")
    for name in ("Dravik", "sparkel", "time"):
        monkeypatch.setattr(module, name, getattr(module, name))
    return module


class PlacementCounter:
    """Counts the host operations a run calls, passing every call on."""

    def __init__(self, host, names):
        self.counts = dict.fromkeys(names, 0)
        for name in names:
            setattr(host, name, self._counted(name, getattr(host, name)))

    def _counted(self, name, operation):
        def counted(*args, **kwargs):
            self.counts[name] += 1
            return operation(*args, **kwargs)
        return counted


@dataclasses.dataclass
class PlayedRun:
    host: object
    counter: PlacementCounter
    duration: int
    database: pathlib.Path


def play(strategy, scenario, appdata):
    Dravik, sparkel = load_simhost_module("Dravik"), load_simhost_module("sparkel")
    settings = load_settings(**scenario.table)
    host = Dravik.open_table(settings, clock=VirtualClock(1_700_000_000.0),
                             balance=scenario.balance)
    counter = PlacementCounter(host, ("click_at_repeat", "click_at_double",
                                      "find_best_combination"))
    strategy.Dravik, strategy.sparkel = Dravik, sparkel
    Dravik.bind_clock(strategy)
    appdata.mkdir(parents=True, exist_ok=True)
    (appdata / "form_data.txt").write_text(
        json.dumps({"option_menu_strategy": ["Varnel"],
                    "option_menu_ST_varnel": [str(scenario.street)]}))
    started = host.clock.time()
    try:
        strategy.Varnel_Strategy(CASINO, TABLE, CURRENCY, scenario.base_unit, scenario.balance,
                                 scenario.goal, scenario.stop_loss, 0, TO, VERSION, True)
    except NotImplementedError:
        pytest.skip("the strategy module's live run is not built yet")
    return PlayedRun(host, counter, int(host.clock.time() - started), appdata / "runs.sqlite3")


class ReplayHost:
    """A table in lock-step with the run: every iteration bets and reads the next number."""

    def __init__(self, numbers, limits):
        self.numbers = list(numbers)
        self.read = 0
        self.limits = limits
        self.saved = []

    def result_check(self, casino, table, count):
        assert self.read < len(self.numbers), "the replay goes on after the run stopped"
        self.read += 1
        return self.numbers[self.read - 1]

    def max_bets(self, casino, table):
        return self.limits

    def save_balance(self, values):
        self.saved.append(values)

    def save_data(self, record):
        self.record = record

    def send_email(self, *arguments, from_addr):
        self.email = arguments

    def __getattr__(self, name):
        answers = {"is_light": False, "can_I_bet": True, "bet_time_closed": True,
                   "optimize_bet_placement": "Old way", "find_best_combination": {},
                   "format_time": "replayed"}
        return lambda *arguments: answers.get(name)


def replay(numbers, scenario, limits, monkeypatch):
    replay_host = ReplayHost(numbers, limits)
    monkeypatch.setattr(live_run, "Dravik", replay_host)
    monkeypatch.setattr(live_run, "time", VirtualClock(0.0))
    live_run.Varnel_Strategy(CASINO, TABLE, CURRENCY, scenario.base_unit, scenario.balance,
                             scenario.goal, scenario.stop_loss, scenario.street, TO, VERSION,
                             False)
    assert replay_host.read == len(numbers)
    return replay_host


@pytest.mark.parametrize("name", SCENARIOS)
def test_a_live_run_on_the_simulated_table(strategy, name, appdata, monkeypatch):
    scenario = SCENARIOS[name]
    run = play(strategy, scenario, appdata)
    table = run.host.table

    # One bet per round, its number read once, before the next bet, rounds in order.
    turns, reads = table.events[0::2], table.events[1::2]
    assert len(turns) == len(reads) > 0
    assert all(turn[0] == "turn" and read[0] == "read" and turn[1] == read[1]
               for turn, read in zip(turns, reads))
    rounds = [turn[1] for turn in turns]
    assert rounds == sorted(set(rounds))
    numbers = [read[2] for read in reads]
    assert numbers == [table.numbers[index] for index in rounds]

    # Every felt held the stake deducted, and the table saw nothing out of place.
    assert len(run.host.last_checks) == len(numbers)
    assert run.host.felt_differences() == []
    assert run.host.last_incidents == []
    assert all(run.counter.counts[operation] > 0 for operation in scenario.placements)

    # The records and the e-mail.
    with sqlite3.connect(run.database) as connection:
        (row,) = connection.execute(
            "SELECT date, casino, strategy, base_unit, initial_balance, goal, final_balance, "
            "result, duration FROM runs").fetchall()
        history = connection.execute(
            "SELECT spin, balance FROM balance_history ORDER BY point").fetchall()
    duration = run.host.format_time(run.duration)
    assert row[1:] == (CASINO, "varnel", scenario.base_unit, scenario.balance, scenario.goal,
                       history[-1][1], scenario.result, duration)
    mail = email.message_from_bytes(run.host.last_email.read_bytes(), policy=email.policy.default)
    body = mail.get_content().splitlines()
    assert f"Result: {scenario.result}" in body
    assert f"Final balance: {history[-1][1]} {CURRENCY}" in body
    assert f"Duration: {duration}" in body
    assert mail["To"] == TO and mail["From"] == live_run.SENDER_ADDRESS

    # The chart holds one point per recorded spin.
    page = (appdata / "live_stats_varnel.html").read_text()
    assert page.count('class="point"') == len(history) == len(numbers) + 1

    # The same numbers through the transcription, on a table that never waits.
    replayed = replay(numbers, scenario, run.host.settings.max_bets(), monkeypatch)
    spins, balances = replayed.saved
    assert list(zip(spins, balances)) == history
    assert replayed.record[6:8] == [history[-1][1], scenario.result]


@pytest.mark.heavy
def test_the_chart_in_a_browser(chromium, appdata, monkeypatch):
    """The statistics page of a whole run, as a browser shows it."""
    import browser
    from conftest import BUILD_DIR
    from selenium.webdriver.common.by import By

    for name in ("Dravik", "sparkel", "time"):
        monkeypatch.setattr(live_run, name, getattr(live_run, name))
    run = play(live_run, SCENARIOS["demo"], appdata)
    with sqlite3.connect(run.database) as connection:
        history = connection.execute(
            "SELECT spin, balance FROM balance_history ORDER BY point").fetchall()

    chromium.get((appdata / "live_stats_varnel.html").as_uri())
    points = chromium.find_elements(By.CSS_SELECTOR, "svg#balance-chart circle.point")
    assert [(int(point.get_attribute("data-spin")), float(point.get_attribute("data-balance")))
             for point in points] == history
    line = chromium.find_element(By.CSS_SELECTOR, "svg#balance-chart polyline.balance")
    assert len(line.get_attribute("points").split()) == len(history)
    assert "Run finished" in chromium.find_element(By.TAG_NAME, "footer").text
    chromium.find_element(By.TAG_NAME, "body").screenshot(
        str(browser.artifact_dir(BUILD_DIR) / "simhost-live-stats.png"))
