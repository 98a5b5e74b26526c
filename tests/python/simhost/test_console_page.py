"""The console's page as a player reads it, in headless Chromium: the live chart's axes, the
headline's colours, the page at 500 px, the past runs with their bankroll chart and CSV, and
a refused Start after a run. Two runs are played through the API first; the page opened
afterwards replays the last one from the console's events."""

import datetime
import json
import re
import urllib.request

import pytest

from simhost.console.odds_panel import goal_band
from test_console import (STREET_LIMIT, Console, element, fill, shoot, text_of,  # noqa: F401
                          wait_for)

varnel_odds = pytest.importorskip("varnel_odds")
pytest.importorskip("aiohttp")

pytestmark = pytest.mark.heavy

FORM = {"casino": "Demo Casino", "table": "European Roulette", "currency": "EUR",
        "option_menu_strategy": "Varnel"}
# (base unit, balance, goal, stop-loss, street) of the runs played, in order.
# The last, whose P(goal) is 0.3 %, stays on show.
RUNS = [("0.1", "500", "20", "200", "7"), ("1", "300", "10", "100", "3"),
        ("0.1", "200", "30", "5", "5")]
NORMAL_WIDTH = (1600, 1400)


def last_event(console, run_id):
    """Follows the console's events until run `run_id` has finished, or a run stopped or
    failed; returns that event. The stream may first replay the run before."""
    stream = urllib.request.Request(f"{console.origin}/api/events?token={console.token}")
    with urllib.request.urlopen(stream, timeout=120) as events:
        for line in events:
            if line.startswith(b"data: "):
                event = json.loads(line[len(b"data: "):])
                if event["type"] in ("stopped", "failed") or (
                        event["type"] == "finished" and event["run_id"] == run_id):
                    return event
    raise AssertionError("the event stream ended")


@pytest.fixture(scope="module")
def played(tmp_path_factory):
    """A console with RUNS played to their ends, and each run's events."""
    console = Console(tmp_path_factory.mktemp("console_page"), speed=1000)
    events = []
    for base_unit, balance, goal, max_loss, street in RUNS:
        status, answer = console.api("api/start", {
            **FORM, "base_unit": base_unit, "initial_balance": balance, "goal": goal,
            "max_loss": max_loss, "option_menu_ST_varnel": street})
        assert status == 200, answer
        last = last_event(console, run_id=len(events) + 1)
        assert last["type"] == "finished", last
        status, state = console.api("api/state")
        assert state["events"][0]["type"] == "started" and state["events"][-1] == last
        events.append(state["events"])
    console.events = events
    yield console
    code, out, err = console.interrupt()
    assert code == 130 and "Traceback" not in err, err


@pytest.fixture
def page(chromium, played):
    """The console's page at the normal width, the last run shown and the past runs listed."""
    chromium.set_window_size(*NORMAL_WIDTH)
    chromium.get(played.url)
    wait_for(chromium, lambda: text_of(chromium, "run_outcome") != "")
    wait_for(chromium, lambda: len(rows_of(chromium)) == len(RUNS))
    return chromium


def rows_of(driver):
    from selenium.webdriver.common.by import By
    return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            for row in driver.find_elements(By.CSS_SELECTOR, "#past_runs tbody tr")]


def chart_of(driver, chart_id):
    """What the chart `chart_id` shows: its y range, its tick labels on each axis, its
    polylines' classes and points in order, and its markers' values by class."""
    return driver.execute_script("""
        const svg = document.getElementById(arguments[0]);
        const texts = axis => Array.from(svg.querySelectorAll('.' + axis + '-tick text'),
                                         text => text.textContent);
        const numbers = text => text.split(' ').map(Number);
        return {
            low: Number(svg.dataset.yLow), high: Number(svg.dataset.yHigh),
            x_ticks: texts('x'), y_ticks: texts('y'),
            lines: Array.from(svg.querySelectorAll('polyline'),
                line => [line.getAttribute('class'),
                         {x: numbers(line.dataset.x), y: numbers(line.dataset.y)}]),
            markers: Object.fromEntries(Array.from(svg.querySelectorAll('.marker'),
                marker => [marker.getAttribute('class').replace('marker ', ''),
                           Number(marker.dataset.value)])),
            children: svg.childElementCount};
    """, chart_id)


def shown_range(balances, lines, start):
    """The range the live chart must show: the balances', widened to each line within one
    span of it, the span at least the nearer line's distance from the start."""
    low, high = min(balances), max(balances)
    span = max(high - low, min(abs(line - start) for line in lines))
    for line in lines:
        if high < line <= high + span:
            high = line
        elif low - span <= line < low:
            low = line
    return low, high


def test_the_live_chart_follows_the_balances_with_ticks_on_both_axes(page, played):
    started, *spins, finished = played.events[-1]
    balances = [started["initial_balance"]] + [spin["balance"] for spin in spins]
    lines = (started["goal_line"], started["stop_loss_line"])
    low, high = shown_range(balances, lines, started["initial_balance"])
    chart = chart_of(page, "run_chart")
    assert chart["lines"] == [["balance", {"x": list(range(len(balances))), "y": balances}]]
    # Round ticks labelled on both axes; the range is the balances' widened to the ticks
    # around them, less than one step more on either side.
    y_ticks = [float(label) for label in chart["y_ticks"]]
    step = y_ticks[1] - y_ticks[0]
    assert len(y_ticks) >= 3 and len(chart["x_ticks"]) >= 3
    assert (y_ticks[0], y_ticks[-1]) == (chart["low"], chart["high"])
    assert chart["low"] <= low < chart["low"] + step
    assert chart["high"] - step < high <= chart["high"]
    assert [int(label) for label in chart["x_ticks"]][0] == 0
    assert int(chart["x_ticks"][-1]) <= len(spins)
    # The lines in view are drawn, those out of it named beneath.
    unseen = []
    for name, line in zip(("goal", "stop-loss"), lines):
        if chart["low"] <= line <= chart["high"]:
            assert chart["markers"][name] == line
        else:
            assert name not in chart["markers"]
            unseen.append(f"{name} {line:.2f} {'above' if line > high else 'below'}")
    assert chart["markers"]["start"] == started["initial_balance"]
    assert text_of(page, "run_chart_note") == (f"Out of view: {', '.join(unseen)}."
                                               if unseen else "")
    assert finished["outcome"] == text_of(page, "run_outcome")
    shoot(page, "console-chart.png")


# (base unit, balance, goal, stop-loss) for the headline: P(goal) 72 %, 7 % and 52 %.
HEADLINES = [("0.1", "500", "20", "200"), ("0.1", "500", "20", "50"),
             ("0.1", "500", "5", "20")]


def test_the_headline_is_coloured_by_its_band_beside_the_expected_result(page):
    colours = {}
    for base_unit, balance, goal, max_loss in HEADLINES:
        odds = varnel_odds.odds(float(base_unit), float(balance), float(goal),
                                float(max_loss), STREET_LIMIT)
        band = goal_band(odds.p_goal)
        fill(page, base_unit_input=base_unit, balance_input=balance, goal_input=goal,
             max_loss_input=max_loss)
        wait_for(page, lambda: text_of(page, "odds_p_goal") == f"{100 * odds.p_goal:.2f} %")
        assert element(page, "odds_p_goal").get_attribute("class") == f"headline band-{band}"
        kind = "loss" if text_of(page, "odds_expected").startswith("loss") else "profit"
        assert element(page, "odds_expected").get_attribute("class") == f"headline kind-{kind}"
        headline, expected = element(page, "odds_p_goal"), element(page, "odds_expected")
        colours[band] = headline.value_of_css_property("color")
        for style in ("font-size", "font-weight"):
            assert headline.value_of_css_property(style) == \
                expected.value_of_css_property(style)
        assert headline.location["y"] == expected.location["y"]  # side by side
        assert headline.location["x"] < expected.location["x"]
        if band == "poor":
            shoot(page, "console-headline-poor.png")
    assert sorted(colours) == ["even", "good", "poor"]
    assert len(set(colours.values())) == 3


def test_at_500_px_the_page_does_not_scroll_sideways(page):
    page.set_window_size(500, 1400)
    wait_for(page, lambda: page.execute_script("return window.innerWidth") <= 500)
    fill(page, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")
    wait_for(page, lambda: text_of(page, "odds_best_base_unit") != "")
    widths = page.execute_script("""
        const root = document.documentElement;
        return [root.scrollWidth, root.clientWidth, document.body.scrollWidth];""")
    assert widths[0] <= widths[1] and widths[2] <= widths[1], widths
    shoot(page, "console-500px.png")
    page.execute_script("window.scrollTo(0, document.getElementById('run_panel').offsetTop)")
    shoot(page, "console-500px-runs.png")


def iso(date):
    return datetime.datetime.strptime(date, "%d/%m/%Y").date().isoformat()


def test_past_runs_show_their_settings_and_profit_and_chart_the_bankroll(page, played):
    from selenium.webdriver.common.by import By
    records = played.saved_runs()
    assert [(f"{record['base_unit']:g}", f"{record['initial_balance']:g}",
             f"{record['goal']:g}", f"{record['max_loss']:g}", str(record["street"]))
            for record in records] == RUNS
    headings = [cell.text for cell in page.find_elements(By.CSS_SELECTOR, "#past_runs th")]
    assert headings == ["Run", "Date", "Base unit", "Start", "Goal", "Stop-loss", "Street",
                        "End", "Profit", "Result", "Time"]
    profit = [record["final_balance"] - record["initial_balance"] for record in records]
    assert rows_of(page) == [
        [str(record["id"]), iso(record["date"]), f"{record['base_unit']:g}",
         f"{record['initial_balance']:.2f}", f"{record['goal']:.2f}",
         f"{record['max_loss']:.2f}", str(record["street"]), f"{record['final_balance']:.2f}",
         f"{gained:+.2f}" if gained else "0.00", record["result"], record["duration"]]
        for record, gained in zip(records, profit)][::-1]  # newest first
    assert all(re.fullmatch(r"\d{4}-\d{2}-\d{2}", row[1]) for row in rows_of(page))

    chart = chart_of(page, "bankroll_chart")
    ids = [record["id"] for record in records]
    assert chart["lines"] == [
        *([f"run-span result-{record['result'].replace(' ', '-')}",
           {"x": [record["id"]] * 2, "y": [record["initial_balance"], record["final_balance"]]}]
          for record in records),
        ["bankroll", {"x": ids, "y": [record["final_balance"] for record in records]}]]
    assert len(chart["x_ticks"]) >= 2 and len(chart["y_ticks"]) >= 2
    balances = [record[name] for record in records
                for name in ("initial_balance", "final_balance")]
    assert chart["low"] <= min(balances) and chart["high"] >= max(balances)
    element(page, "runs_panel").location_once_scrolled_into_view
    shoot(page, "console-runs.png")


def expected_csv(records):
    """The CSV of `records` as this test reads the format: a heading row, then each run
    with YYYY-MM-DD dates and amounts to the cent, lines ended by CR LF."""
    lines = ["id,date,casino,table,base_unit,initial_balance,goal,max_loss,street,"
             "final_balance,profit,result,duration"]
    for record in records:
        amounts = [record[name] for name in ("base_unit", "initial_balance", "goal",
                                             "max_loss")]
        lines.append(",".join([
            str(record["id"]), iso(record["date"]), record["casino"], record["table_name"],
            *(f"{amount:.2f}" for amount in amounts), str(record["street"]),
            f"{record['final_balance']:.2f}",
            f"{record['final_balance'] - record['initial_balance']:.2f}", record["result"],
            record["duration"]]))
    return "".join(line + "\r\n" for line in lines).encode()


def test_the_past_runs_export_as_csv_through_the_door(page, played):
    link = element(page, "runs_csv")
    assert link.text == "Export CSV" and link.get_attribute("download") == "varnel-runs.csv"
    href = link.get_attribute("href")
    assert href == f"{played.origin}/api/runs.csv?token={played.token}"
    # The link's own request, from the page: its bytes and its headers.
    answer = page.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(response => response.arrayBuffer().then(body => done({
            status: response.status, type: response.headers.get('Content-Type'),
            disposition: response.headers.get('Content-Disposition'),
            bytes: Array.from(new Uint8Array(body))})));""", href)
    assert answer["status"] == 200 and answer["type"] == "text/csv; charset=utf-8"
    assert answer["disposition"] == 'attachment; filename="varnel-runs.csv"'
    assert bytes(answer["bytes"]) == expected_csv(played.saved_runs())
    # Without the token, nothing.
    refused = page.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(response => done(response.status));""",
                                        href.split("?")[0])
    assert refused == 403


def test_a_refused_start_after_a_run_clears_its_outcome_and_chart(page, played):
    assert chart_of(page, "run_chart")["children"] > 0
    fill(page, base_unit_input="0.15", balance_input="500", goal_input="20",
         max_loss_input="200")
    element(page, "start_button").click()
    wait_for(page, lambda: "Base unit 0.15 cannot be made" in text_of(page, "form_errors"))
    assert text_of(page, "run_outcome") == text_of(page, "run_reason") == ""
    assert chart_of(page, "run_chart")["children"] == 0
    assert not element(page, "run_chart").is_displayed()
    assert (text_of(page, "run_state"), text_of(page, "spin_count"),
            text_of(page, "run_balance")) == ("Idle", "0", "-")
    assert text_of(page, "run_message").startswith("The run did not start: ")
    # The past runs stay: the refusal forgets only the run on show.
    assert len(rows_of(page)) == len(RUNS)
    status, state = played.api("api/state")
    assert state["events"] == played.events[-1]
    shoot(page, "console-refused-after-run.png")
