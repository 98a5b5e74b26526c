"""The images a player looks at, in headless Chromium: varnel-odds' plot, histogram, season
chart and map, and the live statistics page. Every label is clear of the others and inside its image; a
screenshot of each goes to the build folder's artifacts."""

import pytest

import browser
import overlap
from conftest import BUILD_DIR
from support import printed_path, run_demo, run_tool

pytestmark = pytest.mark.heavy

SETTINGS = ["--balance", "500", "--goal", "20", "--stop-loss", "200"]


def shown(chromium, path, screenshot_name):
    """``path`` loaded, its first SVG saved as the screenshot ``screenshot_name``."""
    from selenium.webdriver.common.by import By

    chromium.get(path.resolve().as_uri())
    image = chromium.find_element(By.TAG_NAME, "svg")
    screenshot = browser.artifact_dir(BUILD_DIR) / screenshot_name
    assert image.screenshot(str(screenshot))
    assert screenshot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    return chromium


@pytest.mark.parametrize("name, candidates", [
    # a span of four decades, a candidate above the goal, one that cannot be solved
    ("odds-logarithmic", ["--base-unit", "0.1", "--base-unit", "0.125", "--base-units",
                          "0.5:2:0.5", "--base-unit", "5", "--base-unit", "25",
                          "--base-unit", "100", "--base-unit", "300"]),
    # within a decade: a linear axis
    ("odds-linear", ["--base-units", "0.1:0.9:0.1"]),
    ("odds-one-candidate", ["--base-unit", "1"]),
])
def test_the_odds_plot_keeps_its_labels_apart(chromium, tmp_path, name, candidates):
    path = tmp_path / f"{name}.svg"
    completed = run_tool(*SETTINGS, *candidates, "--svg", path)
    assert completed.returncode == 0, completed.stderr
    page = shown(chromium, path, f"{name}.png")
    assert overlap.overlapping_labels(page) == []
    assert overlap.labels_outside(page) == []


# (the screenshot's name, the image's option, the tool's other arguments)
@pytest.mark.parametrize("name, option, arguments", [
    ("histogram-default", "--histogram", SETTINGS + ["--base-unit", "0.1"]),
    ("histogram-table-limit", "--histogram", ["--balance", "1000", "--goal", "100",
                                              "--stop-loss", "1500", "--base-unit", "1",
                                              "--table-max", "100"]),
    ("histogram-goal-zero", "--histogram", ["--balance", "30", "--goal", "0", "--stop-loss",
                                            "10", "--base-unit", "2"]),
    ("season-month", "--season-chart", SETTINGS + ["--base-unit", "0.1", "--sessions", "30"]),
    ("season-one-session", "--season-chart", ["--balance", "100", "--goal", "10",
                                              "--stop-loss", "100", "--base-unit", "1",
                                              "--sessions", "1"]),
    # thousands of sessions, the stop-loss line far below the start
    ("season-long", "--season-chart", ["--balance", "1000", "--goal", "10", "--stop-loss",
                                       "300", "--base-unit", "1", "--sessions", "2000"]),
    ("map-grid", "--map", SETTINGS + ["--base-unit", "0.1", "--goals", "5:200:5",
                                      "--stop-losses", "12.5:500:12.5"]),
    # the largest grid, its labels thinned
    ("map-largest", "--map", SETTINGS + ["--base-unit", "0.5", "--goals", "1:200:1",
                                         "--stop-losses", "2.5:500:2.5"]),
    # a few cells, most of them refused
    ("map-refused", "--map", ["--balance", "500", "--goal", "20", "--stop-loss", "100",
                              "--base-unit", "1", "--goals", "0:30:10", "--stop-losses",
                              "100:20000100:10000000"]),
])
def test_the_best_base_units_images_keep_their_labels_apart(chromium, tmp_path, name, option,
                                                             arguments):
    path = tmp_path / f"{name}.svg"
    completed = run_tool(*arguments, option, path)
    assert completed.returncode == 0, completed.stderr
    page = shown(chromium, path, f"{name}.png")
    assert overlap.overlapping_labels(page) == []
    assert overlap.labels_outside(page) == []


@pytest.mark.parametrize("name, options", [
    ("live-stats-won", []),
    ("live-stats-lost", ["--goal", "100", "--stop-loss", "300", "--seed", "3"]),
    ("live-stats-close-lines", ["--goal", "1", "--stop-loss", "2", "--base-unit", "0.1"]),
])
def test_the_live_statistics_page_keeps_its_labels_apart(chromium, tmp_path, name, options):
    demo = run_demo(tmp_path, *options)
    assert demo.returncode == 0, demo.stderr
    page = shown(chromium, printed_path(demo.stdout.splitlines(), "Chart:"), f"{name}.png")
    assert overlap.overlapping_labels(page) == []
    assert overlap.labels_outside(page) == []
