"""The installed street selector in a real browser: the sample host UI after one
installation, opened in headless Chromium."""

import pathlib
import shutil
import urllib.parse

import pytest

import browser
from conftest import BUILD_DIR

SAMPLE_UI = pathlib.Path(__file__).resolve().parents[3] / "installer" / "sample_ui"
STREETS = [(str(k), f"Street #{k}") for k in range(1, 13)]

# A browser is left out of the memory checks: the sanitizer runtime they preload would be
# loaded into it too.
pytestmark = pytest.mark.heavy


@pytest.fixture
def page(chromium, tmp_path, import_installer_anew):
    """The installed sample page, freshly loaded."""
    ui = tmp_path / "ui"
    shutil.copytree(SAMPLE_UI, ui)
    run = import_installer_anew(ui)
    assert (run.returncode, run.stdout, run.stderr) == (0, "", "")
    chromium.get((ui / "index.html").as_uri())
    return chromium


def element(driver, element_id):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.ID, element_id)


def choose(driver, select_id, value):
    from selenium.webdriver.support.ui import Select
    Select(element(driver, select_id)).select_by_value(value)


def submitted_query(driver):
    """The submitted form's fields, once the GET submission has loaded."""
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(driver, 10).until(lambda d: "?" in d.current_url)
    return urllib.parse.parse_qs(urllib.parse.urlsplit(driver.current_url).query,
                                 keep_blank_values=True)


def test_street_selector_hidden_until_varnel_is_chosen(page):
    container = element(page, "option_menu_ST_varnel_container")
    selector = element(page, "option_menu_ST_varnel")
    assert not container.is_displayed() and not selector.is_displayed()
    assert selector.get_attribute("required") is None

    choose(page, "option_menu_strategy", "Varnel")
    assert container.is_displayed() and selector.is_displayed()
    assert selector.get_attribute("required") == "true"
    options = page.execute_script(
        "return Array.from(arguments[0].options, o => [o.value, o.text, o.disabled]);", selector)
    assert options == [["", "The street to leave open:", True]] + [
        [value, text, False] for value, text in STREETS]
    assert selector.get_attribute("value") == ""

    screenshot = browser.artifact_dir(BUILD_DIR) / "installer-street-selector.png"
    assert page.get_screenshot_as_file(str(screenshot))
    assert screenshot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_submitting_without_a_street_is_refused(page):
    start_url = page.current_url
    choose(page, "option_menu_strategy", "Varnel")
    element(page, "start_button").click()
    assert page.execute_script(
        "return document.getElementById('option_menu_ST_varnel').validity.valueMissing;")
    assert not page.execute_script("return document.getElementById('settings_form').checkValidity();")
    assert page.current_url == start_url


def test_submitting_with_street_7(page):
    choose(page, "option_menu_strategy", "Varnel")
    choose(page, "option_menu_ST_varnel", "7")
    element(page, "start_button").click()
    query = submitted_query(page)
    assert query["option_menu_strategy"] == ["Varnel"]
    assert query["option_menu_ST_varnel"] == ["7"]


def test_choosing_another_strategy_hides_and_clears_the_selector(page):
    choose(page, "option_menu_strategy", "Varnel")
    choose(page, "option_menu_ST_varnel", "7")
    choose(page, "option_menu_strategy", "Tamsiq")
    container = element(page, "option_menu_ST_varnel_container")
    selector = element(page, "option_menu_ST_varnel")
    assert not container.is_displayed()
    assert selector.get_attribute("required") is None
    assert page.execute_script("return arguments[0].value;", selector) == ""
    # The host's own strategy options still work beside the new ones.
    assert element(page, "tamsiq_center_container").is_displayed()

    element(page, "tamsiq_center_input").send_keys("17")
    element(page, "start_button").click()
    query = submitted_query(page)
    assert query["option_menu_strategy"] == ["Tamsiq"]
    assert query["tamsiq_center"] == ["17"]
    assert "option_menu_ST_varnel" not in query
