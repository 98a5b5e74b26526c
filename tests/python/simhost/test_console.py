"""The player's console (scripts/demo --web) in headless Chromium: the installed host page
with the odds as the player types, a live run played through the simulated host to its
record, a run stopped half-way, and bad input that never reaches the plug-in. Each test runs
its own console process on a free port and ends it with Ctrl-C. Screenshots of the page
before, during and after a run go to the build folder's artifacts."""

import json
import re
import signal
import sqlite3
import subprocess
import sys
import urllib.request

import pytest

import browser
from conftest import BUILD_DIR
from support import DEMO

varnel_odds = pytest.importorskip("varnel_odds")
pytest.importorskip("aiohttp")

pytestmark = pytest.mark.heavy

STREET_LIMIT = 300  # simhost/table.toml
BUSY = "A run is playing: stop it, or wait for its end, before starting another."


class Console:
    def __init__(self, data_dir, speed, program=(str(DEMO),)):
        self.data_dir = data_dir
        self.process = subprocess.Popen(
            [sys.executable, *program, "--web", "--port", "0", "--speed", str(speed),
             "--build-dir", str(BUILD_DIR), "--data-dir", str(data_dir)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in self.process.stdout:
            if match := re.fullmatch(r"Console: ((http://127\.0\.0\.1:(\d+))/\?token=(\S+))\n",
                                     line):
                self.url, self.origin, port, self.token = match.groups()
                self.port = int(port)
                return
        raise AssertionError(f"the console did not start: {self.process.stderr.read()}")

    def api(self, path, body=None):
        """(status, answer) of a request the page would make."""
        request = urllib.request.Request(
            f"{self.origin}/{path}", data=None if body is None else json.dumps(body).encode(),
            headers={"Content-Type": "application/json", "X-Console-Token": self.token,
                     "Origin": self.origin})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return response.status, json.load(response)
        except urllib.error.HTTPError as error:
            return error.code, json.load(error)

    def saved_runs(self):
        database = self.data_dir / "Halvorn_Roulette" / "runs.sqlite3"
        with sqlite3.connect(database) as connection:
            connection.row_factory = sqlite3.Row
            return [dict(row) for row in connection.execute("SELECT * FROM runs ORDER BY id")]

    def interrupt(self):
        """Ctrl-C, once: (exit code, the rest of stdout, stderr)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            out, err = self.process.communicate(timeout=20)
            self.ended = self.process.returncode, out, err
        return self.ended


@pytest.fixture
def console_at(tmp_path):
    """Starts a console whose table plays `speed` spins a second; each ends with Ctrl-C,
    which must leave exit code 130 and no traceback."""
    started = []

    def start(speed):
        started.append(Console(tmp_path / f"data{len(started)}", speed))
        return started[-1]

    yield start
    for console in started:
        code, out, err = console.interrupt()
        assert code == 130 and "Traceback" not in err, err
        assert out.strip().splitlines()[-1].startswith("Console stopped.")


def element(driver, element_id):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.ID, element_id)


def text_of(driver, element_id):
    return element(driver, element_id).text


def wait_for(driver, condition, timeout=30):
    from selenium.webdriver.support.ui import WebDriverWait
    return WebDriverWait(driver, timeout, poll_frequency=0.02).until(lambda _: condition())


def open_page(driver, console):
    """The console's page in the host's window on a desktop screen."""
    driver.set_window_size(1600, 1300)
    driver.get(console.url)


def fill(driver, street="7", **amounts):
    from selenium.webdriver.support.ui import Select
    Select(element(driver, "option_menu_strategy")).select_by_value("Varnel")
    if street is not None:
        Select(element(driver, "option_menu_ST_varnel")).select_by_value(street)
    for field_id, value in amounts.items():
        field = element(driver, field_id)
        field.clear()
        field.send_keys(value)


def percent(probability):
    return f"{100 * probability:.2f} %"


def shoot(driver, name):
    driver.save_screenshot(str(browser.artifact_dir(BUILD_DIR) / name))


def test_odds_follow_the_form_and_a_run_plays_to_its_record(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    for field_id in ("option_menu_strategy", "option_menu_ST_varnel", "base_unit_input",
                     "balance_input", "goal_input", "max_loss_input", "start_button",
                     "live_stats_input"):
        element(chromium, field_id)
    fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")
    expected = percent(varnel_odds.odds(0.1, 500, 20, 200, STREET_LIMIT).p_goal)
    assert expected == percent(varnel_odds.odds(0.1, 500, 20, 200).p_goal) == "72.30 %"
    wait_for(chromium, lambda: text_of(chromium, "odds_p_goal") == expected)
    assert text_of(chromium, "odds_what_if").startswith("x12: P(goal) ")
    assert text_of(chromium, "odds_best_base_unit").startswith("1 with P(goal) 77.08 %")
    shoot(chromium, "console-before.png")

    fill(chromium, goal_input="25")
    wait_for(chromium, lambda: text_of(chromium, "odds_p_goal")
             == percent(varnel_odds.odds(0.1, 500, 25, 200, STREET_LIMIT).p_goal))
    fill(chromium, goal_input="20")
    wait_for(chromium, lambda: text_of(chromium, "odds_p_goal") == expected)

    element(chromium, "start_button").click()
    wait_for(chromium, lambda: int(text_of(chromium, "spin_count")) >= 20)
    assert text_of(chromium, "run_outcome") == ""
    shoot(chromium, "console-during.png")
    wait_for(chromium, lambda: text_of(chromium, "run_outcome") != "", timeout=120)
    shoot(chromium, "console-after.png")

    (record,) = console.saved_runs()
    status, state = console.api("api/state")
    finished = state["events"][-1]
    assert finished["type"] == "finished" and finished["returned"] == "None"
    assert text_of(chromium, "run_outcome") == record["result"] == finished["outcome"]
    assert int(text_of(chromium, "spin_count")) == finished["spins"]
    assert text_of(chromium, "run_balance") == f"{record['final_balance']:.2f}"
    assert text_of(chromium, "run_reason").startswith("Stopped because ")
    wait_for(chromium, lambda: record["result"] in text_of(chromium, "past_runs"))

    # The form went to the data folder as the host saves it; the plug-in read and emptied it.
    assert (console.data_dir / "Halvorn_Roulette" / "form_data.txt").read_text() == ""
    assert list((console.data_dir / "Halvorn_Roulette" / "outbox").glob("*.eml"))
    stats_page = (console.data_dir / "Halvorn_Roulette" / "live_stats_varnel.html").read_text()
    assert f"<dd>{record['result']}</dd>" in stats_page
    assert text_of(chromium, "run_reason") in stats_page
    assert "Run finished" in stats_page and "http-equiv=\"refresh\"" not in stats_page


def test_a_run_stopped_half_way_is_not_saved_and_the_next_starts_cleanly(chromium, console_at):
    console = console_at(speed=8)
    open_page(chromium, console)
    fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")
    element(chromium, "start_button").click()
    wait_for(chromium, lambda: int(text_of(chromium, "spin_count")) >= 3)
    stats_page = console.data_dir / "Halvorn_Roulette" / "live_stats_varnel.html"
    assert 'http-equiv="refresh"' in stats_page.read_text()  # it follows the run

    element(chromium, "start_button").click()
    wait_for(chromium, lambda: text_of(chromium, "run_message") == BUSY)
    # Refused as busy, not for its fields: the run on show plays on, chart and all.
    assert text_of(chromium, "run_state") == "Playing"
    assert chromium.execute_script(
        "return document.querySelectorAll('#run_chart polyline.balance').length") == 1

    # Closing the page leaves the run playing; the page opened again follows it.
    spins_before = int(text_of(chromium, "spin_count"))
    chromium.get("about:blank")
    chromium.get(console.url)
    wait_for(chromium, lambda: text_of(chromium, "run_state") == "Playing")
    wait_for(chromium, lambda: int(text_of(chromium, "spin_count")) > spins_before)

    element(chromium, "stop_button").click()
    wait_for(chromium, lambda: text_of(chromium, "run_state") == "Stopped")
    stopped_after = int(text_of(chromium, "spin_count"))
    assert text_of(chromium, "run_message") == (f"Stopped after {stopped_after} spins: the run "
                                                f"was not saved.")
    assert text_of(chromium, "run_outcome") == ""
    assert console.saved_runs() == []
    assert not list((console.data_dir / "Halvorn_Roulette").glob("outbox/*.eml"))
    assert "<footer>Stopped;" in stats_page.read_text()
    shoot(chromium, "console-stopped.png")

    fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")  # the page opened again shows the host's own defaults
    element(chromium, "start_button").click()
    wait_for(chromium, lambda: text_of(chromium, "run_state") == "Playing")
    assert text_of(chromium, "run_outcome") == ""
    wait_for(chromium, lambda: int(text_of(chromium, "spin_count")) >= 1)
    status, state = console.api("api/state")
    started, first_spin = state["events"][:2]
    assert (started["type"], started["initial_balance"]) == ("started", 500)
    assert first_spin["spin"] == 1  # counted from the new run's start
    # Ctrl-C now: the console stops the run, which saves nothing.
    code, out, err = console.interrupt()
    assert out.strip().splitlines()[-1] == ("Console stopped. The run that was playing was "
                                            "stopped and not saved.")
    assert console.saved_runs() == []


BAD_FORMS = [
    # (the fields typed or chosen, the fields the page must name, a sentence of this answer's
    # that no earlier one had, the screenshot's name)
    ({"base_unit_input": "", "goal_input": "-5"}, {"base_unit", "goal"},
     "Base unit: this field is empty.", "console-refused.png"),
    # The number field holds no value that large: it sends none.
    ({"max_loss_input": "1e400"}, {"max_loss"}, "Stop-loss: this field is empty.", None),
    ({"base_unit_input": "0.15"}, {"base_unit"}, "Base unit 0.15 cannot be made", None),
    ({"max_loss_input": "600"}, {"max_loss"},
     "Stop-loss 600 is above the starting balance 500: the table gives no credit.",
     "console-no-credit.png"),
]


def test_bad_input_is_named_and_never_reaches_the_plug_in(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    from selenium.webdriver.common.by import By
    for amounts, named, sentence, screenshot in BAD_FORMS:
        fill(chromium, **amounts)
        element(chromium, "start_button").click()
        wait_for(chromium, lambda: sentence in text_of(chromium, "form_errors"))
        assert text_of(chromium, "run_message").startswith("The run did not start: ")
        marked = {field.get_attribute("name")
                  for field in chromium.find_elements(By.CSS_SELECTOR, ".invalid")}
        assert marked == named
        assert len(chromium.find_elements(By.CSS_SELECTOR, "#form_errors li")) == len(named)
        assert text_of(chromium, "odds_message") != ""  # the odds say why they are missing
        if screenshot is not None:
            shoot(chromium, screenshot)
        fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
             max_loss_input="200")

    # The server checks again whatever it receives.
    valid = {"casino": "C", "table": "T", "currency": "EUR", "base_unit": "0.1",
             "initial_balance": "500", "goal": "20", "max_loss": "200",
             "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}
    for body in [None, [], {**valid, "option_menu_ST_varnel": "13"},
                 {**valid, "option_menu_strategy": "Fenwary"}, {**valid, "goal": 20},
                 {**valid, "base_unit": "nan"}, {**valid, "initial_balance": "0"},
                 {**valid, "casino": "Evil\r\nBcc: them@example.org"},
                 {key: value for key, value in valid.items() if key != "casino"}]:
        status, answer = console.api("api/start", body if body is not None else "x")
        assert status == 400 and answer["message"].startswith("The run did not start: ")
    status, state = console.api("api/state")
    assert (state["host_operations"], state["events"]) == (0, [])
    assert not (console.data_dir / "Halvorn_Roulette" / "form_data.txt").exists()
    assert console.saved_runs() == []
