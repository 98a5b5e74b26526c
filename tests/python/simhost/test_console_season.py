"""The console's season panel, its map of P(goal) and the odds panel's session length in
headless Chromium, each figure against varnel_odds for the same form at this table's street
limit. Screenshots go to the build folder's artifacts."""

import pytest

from test_console import (STREET_LIMIT, console_at, element, fill, open_page,  # noqa: F401
                          percent, shoot, text_of, wait_for)

varnel_odds = pytest.importorskip("varnel_odds")
pytest.importorskip("aiohttp")

pytestmark = pytest.mark.heavy

SECONDS_A_SPIN = 30  # simhost/table.toml: a betting window of 20 s and a spin of 10 s


def season_texts(season):
    return {"season_p_every_won": percent(season.p_every_session_won),
            "season_p_ahead": percent(season.p_ahead),
            "season_p_ruined": percent(season.p_ruined),
            "season_expected": f"{season.expected_final_bankroll:.2f}, "}


def wait_for_season(driver, *settings, sessions):
    season = varnel_odds.season(*settings, sessions, STREET_LIMIT)
    expected = season_texts(season)
    wait_for(driver, lambda: all(text_of(driver, field_id).startswith(text)
                                 for field_id, text in expected.items()))
    return season


def numbers(text):
    return [float(value) for value in text.split()]


def test_the_season_follows_the_form_and_its_sessions(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    assert element(chromium, "season_sessions_input").get_attribute("value") == "10"
    fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")
    season = wait_for_season(chromium, 0.1, 500, 20, 200, sessions=10)
    assert text_of(chromium, "season_p_every_won") == "3.90 %"
    assert text_of(chromium, "season_expected") == "300.63, loss 199.37 over the season"
    assert text_of(chromium, "season_message").startswith(
        "10 sessions at this table\u2019s street limit 300.00")
    # The fan chart: the median and both bands, session by session from the start.
    chart = element(chromium, "season_chart")
    median = chart.find_element("css selector", "polyline.median")
    assert numbers(median.get_attribute("data-x")) == list(range(11))
    assert numbers(median.get_attribute("data-y")) == [500] + [
        row[2] for row in season.bankroll_quantiles]
    for band, low, high in (("band-outer", 0, 4), ("band-inner", 1, 3)):
        drawn = chart.find_element("css selector", f"polygon.{band}")
        assert numbers(drawn.get_attribute("data-low")) == [500] + [
            row[low] for row in season.bankroll_quantiles]
        assert numbers(drawn.get_attribute("data-high")) == [500] + [
            row[high] for row in season.bankroll_quantiles]
    assert float(chart.get_attribute("data-y-low")) <= min(
        row[0] for row in season.bankroll_quantiles)
    element(chromium, "season_panel").location_once_scrolled_into_view
    shoot(chromium, "console-season.png")

    fill(chromium, street=None, season_sessions_input="30")
    wait_for_season(chromium, 0.1, 500, 20, 200, sessions=30)
    fill(chromium, goal_input="25")
    season = wait_for_season(chromium, 0.1, 500, 25, 200, sessions=30)
    median = element(chromium, "season_chart").find_element("css selector", "polyline.median")
    assert numbers(median.get_attribute("data-x"))[-1] == 30
    assert numbers(median.get_attribute("data-y"))[-1] == season.bankroll_quantiles[-1][2]
    fill(chromium, street=None, season_sessions_input="10000")
    wait_for_season(chromium, 0.1, 500, 25, 200, sessions=10000)
    shoot(chromium, "console-season-long.png")


# The sessions typed -> the season panel's refusal, in the form's words.
REFUSED_SESSIONS = [
    ("0", "Sessions must be a whole number from 1 to 10000, got 0."),
    ("10001", "Sessions must be a whole number from 1 to 10000, got 10001."),
    ("2.5", "Sessions: '2.5' is not a whole number."),
    ("", "Sessions: this field is empty."),
]


def test_refused_sessions_and_a_refused_form_show_the_forms_refusal(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    fill(chromium, base_unit_input="0.1", balance_input="500", goal_input="20",
         max_loss_input="200")
    wait_for_season(chromium, 0.1, 500, 20, 200, sessions=10)
    sessions = element(chromium, "season_sessions_input")
    for typed, refusal in REFUSED_SESSIONS:
        fill(chromium, street=None, season_sessions_input=typed)
        wait_for(chromium, lambda: text_of(chromium, "season_message") == refusal)
        assert "invalid" in sessions.get_attribute("class")
        assert not element(chromium, "season_figures").is_displayed()
        assert not element(chromium, "season_chart").is_displayed()
        if typed == "0":
            element(chromium, "season_panel").location_once_scrolled_into_view
            shoot(chromium, "console-season-refused.png")
    fill(chromium, street=None, season_sessions_input="3")
    wait_for_season(chromium, 0.1, 500, 20, 200, sessions=3)
    assert "invalid" not in sessions.get_attribute("class")

    fill(chromium, max_loss_input="600")  # the form's own refusal, as the odds show it
    no_credit = "Stop-loss 600 is above the starting balance 500: the table gives no credit."
    wait_for(chromium, lambda: text_of(chromium, "season_message") == no_credit)
    wait_for(chromium, lambda: text_of(chromium, "odds_message") == no_credit)
    assert "invalid" not in sessions.get_attribute("class")
    status, answer = console.api("api/season", {
        "casino": "C", "table": "T", "currency": "EUR", "base_unit": "0.1",
        "initial_balance": "500", "goal": "20", "max_loss": "600",
        "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7",
        "season_sessions": "0"})
    assert (status, answer["fields"]) == (200, {
        "max_loss": no_credit,
        "season_sessions": "Sessions must be a whole number from 1 to 10000, got 0."})


GOALS = [10, 12.5, 15, 17.5, 20, 22.5, 25, 27.5, 30]
STOP_LOSSES = [100, 125, 150, 175, 200, 225, 250, 275, 300]


def map_cells(driver):
    """Each cell of the map: (goal, stop-loss, its text, its title, its classes), read at
    once (the map is drawn anew as the settings change)."""
    return [(float(goal), float(max_loss), text, title, classes)
            for goal, max_loss, text, title, classes in driver.execute_script(
                "return Array.from(document.querySelectorAll('#odds_map td'), (cell) => "
                "[cell.dataset.goal, cell.dataset.maxLoss, cell.textContent, cell.title, "
                "cell.className]);")]


def test_the_map_shows_odds_maps_cells_and_a_click_fills_the_form(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    fill(chromium, base_unit_input="0.1", balance_input="250", goal_input="20",
         max_loss_input="200")
    grid = varnel_odds.odds_map(0.1, 250, GOALS, STOP_LOSSES, STREET_LIMIT)
    expected = [(goal, max_loss, percent(cell.p_goal)) if max_loss <= 250 else
                (goal, max_loss, "refused")
                for goal, row in zip(GOALS, grid) for max_loss, cell in zip(STOP_LOSSES, row)]
    wait_for(chromium, lambda: [cell[:3] for cell in map_cells(chromium)] == expected)
    for goal, max_loss, text, title, classes in map_cells(chromium):
        if max_loss > 250:
            assert "refused" in classes and title.endswith("is above the starting balance")
            continue
        odds = varnel_odds.odds(0.1, 250, goal, max_loss, STREET_LIMIT)
        assert title.startswith(f"goal {goal:.2f}, stop-loss {max_loss:.2f}: P(goal) {text}, "
                                f"P(stop-loss) {percent(odds.p_stop_loss)}, ")
        assert title.endswith(f" per run, about {odds.expected_spins:.0f} spins")
        assert ("current" in classes) == ((goal, max_loss) == (20, 200))
    element(chromium, "map_panel").location_once_scrolled_into_view
    shoot(chromium, "console-map.png")
    # On a narrow screen the map scrolls inside its panel; the panels stay within the page.
    chromium.set_window_size(500, 1100)
    for panel in ("season_panel", "map_panel"):
        assert chromium.execute_script(
            f"return document.getElementById('{panel}').getBoundingClientRect().right") <= (
            chromium.execute_script("return document.documentElement.clientWidth"))
    element(chromium, "map_panel").location_once_scrolled_into_view
    shoot(chromium, "console-map-narrow.png")
    chromium.set_window_size(1600, 1300)

    cell = chromium.find_element("css selector",
                                 '#odds_map td[data-goal="25"][data-max-loss="150"]')
    cell.click()
    assert element(chromium, "goal_input").get_attribute("value") == "25"
    assert element(chromium, "max_loss_input").get_attribute("value") == "150"
    odds = varnel_odds.odds(0.1, 250, 25, 150, STREET_LIMIT)
    wait_for(chromium, lambda: text_of(chromium, "odds_p_goal") == percent(odds.p_goal))
    wait_for_season(chromium, 0.1, 250, 25, 150, sessions=10)
    # The map centres on the settings clicked.
    wait_for(chromium, lambda: [cell[:2] for cell in map_cells(chromium)
                                if "current" in cell[4]] == [(25, 150)])


def test_the_odds_panel_says_how_long_runs_last(chromium, console_at):
    console = console_at(speed=40)
    open_page(chromium, console)
    for settings in ((0.1, 500, 20, 200), (0.5, 1000, 100, 900)):
        base_unit, balance, goal, max_loss = settings
        fill(chromium, base_unit_input=str(base_unit), balance_input=str(balance),
             goal_input=str(goal), max_loss_input=str(max_loss))
        half, most, _ = varnel_odds.odds(*settings, STREET_LIMIT).spins_quantiles
        wait_for(chromium, lambda: text_of(chromium, "odds_length") ==
                 f"half of the runs end within {half} spins, 90 % within {most}")
        minutes = [round(spins * SECONDS_A_SPIN / 60) for spins in (half, most)]
        in_time = [f"{m // 60} h {m % 60:02d} min" if m >= 60 else f"{m} min" for m in minutes]
        assert text_of(chromium, "odds_length_time") == (
            f"{in_time[0]} and {in_time[1]} of table time, at {SECONDS_A_SPIN} s a spin")
    shoot(chromium, "console-length.png")
