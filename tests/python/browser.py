"""Headless Chromium for the page tests, driven through Selenium.

Only Debian's browser and driver are used (chromium, chromium-driver); nothing is ever
downloaded. Screenshots and other test artifacts go to VARNEL_ARTIFACT_DIR, by default the
build folder's artifacts/.
"""

import contextlib
import os
import pathlib
import shutil

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def missing_parts():
    """Why the browser cannot run here, or None."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            return f"{program} is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "selenium is not installed"
    return None


@contextlib.contextmanager
def headless_chromium():
    """A WebDriver for a fresh headless Chromium, quit on leaving."""
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--disable-gpu", "--window-size=1000,1400"):
        options.add_argument(argument)
    # With the driver named, Selenium never asks its manager, which might download one.
    service = webdriver.ChromeService(executable_path=CHROMEDRIVER)
    driver = webdriver.Chrome(options=options, service=service)
    try:
        yield driver
    finally:
        driver.quit()


def artifact_dir(build_dir):
    folder = pathlib.Path(os.environ.get("VARNEL_ARTIFACT_DIR", pathlib.Path(build_dir) / "artifacts"))
    folder.mkdir(parents=True, exist_ok=True)
    return folder
