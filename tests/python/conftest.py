"""Shared set-up of the Python-level tests.

The extension modules come from the build folder's modules/ (VARNEL_BUILD_DIR, default
./build), or with VARNEL_INSTALLED=1 from where pip installed them into this interpreter,
as for a wheel under test (tests/wheel/run_suite.py), the tool too. The host modules
``Dravik`` and ``sparkel`` are the recording stand-ins of tests/shared/hoststubs/,
importable under the host's names before Varnel loads. tests/shared/
also holds the plain transcriptions (oracles/) that the benchmarks time as well; the helpers
of this folder (support, browser, overlap) are the tests' own. The tests are grouped in
folders by what they test.
"""

import os
import pathlib
import sys
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build")).resolve()
INSTALLED = os.environ.get("VARNEL_INSTALLED") == "1"
MODULE_DIR = pathlib.Path(sysconfig.get_path("platlib")) if INSTALLED else BUILD_DIR / "modules"
TESTS_DIR = pathlib.Path(__file__).resolve().parent
SHARED_DIR = TESTS_DIR.parent / "shared"

if not INSTALLED:
    sys.path.insert(0, str(MODULE_DIR))
sys.path.insert(0, str(SHARED_DIR))
sys.path.insert(0, str(TESTS_DIR))
sys.path.append(str(ROOT))  # simhost

from hoststubs import Dravik, recorder, sparkel  # noqa: E402

sys.modules.setdefault("Dravik", Dravik)
sys.modules.setdefault("sparkel", sparkel)


@pytest.fixture
def varnel(monkeypatch):
    """The loaded strategy module, with its namespace restored after the test: every binding
    and their order (a name deleted and put back would otherwise move to the end)."""
    import Varnel

    namespace = vars(Varnel)
    saved = list(namespace.items())
    yield Varnel
    monkeypatch.undo()
    namespace.clear()
    namespace.update(saved)


@pytest.fixture
def host():
    """The recorder behind the stand-ins, cleared for the test."""
    recorder.reset()
    yield recorder
    recorder.reset()


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The installer module in this process, imported once with an empty folder as its UI
    folder (so the import edits nothing); its callables work on any file."""
    ui_folder = tmp_path_factory.mktemp("empty_ui")
    sys._MEIPASS = str(ui_folder)
    try:
        import Add_strategy_Varnel
    finally:
        del sys._MEIPASS
    return Add_strategy_Varnel


@pytest.fixture
def import_installer_anew():
    """Runs ``import Add_strategy_Varnel`` in a new interpreter (it loads once per process)
    and returns the finished process with its output as text. ``ui_folder`` becomes
    sys._MEIPASS unless it is None; ``before`` and ``after`` are code run around the import,
    ``env_extra`` adds environment variables, ``launcher`` a command that starts the
    interpreter (setpriv with its options, say)."""
    import subprocess

    def run(ui_folder, before="", after="", module_dir=MODULE_DIR, env_extra=(), launcher=(),
            **options):
        code = ["import sys"]
        if ui_folder is not None:
            code.append(f"sys._MEIPASS = {str(ui_folder)!r}")
        code += [before, "import Add_strategy_Varnel", after]
        environment = dict(os.environ, PYTHONPATH=str(module_dir), **dict(env_extra))
        return subprocess.run([*launcher, sys.executable, "-c", "\n".join(code)],
                              env=environment, capture_output=True, text=True, timeout=120,
                              **options)
    return run


@pytest.fixture(scope="session")
def chromium():
    """Headless Chromium through Selenium (Debian's browser and driver), shared by the page tests."""
    import browser

    reason = browser.missing_parts()
    if reason is not None:
        pytest.skip(reason)
    with browser.headless_chromium() as driver:
        yield driver


# The memory-check runs (scripts/check-memory: sanitizers, valgrind) set VARNEL_MEMCHECK=1:
# tests marked heavy (timing, long loops, a browser) are skipped, tests with long loops look
# at MEMCHECK to shorten them, and hypothesis tries fewer examples with no deadline.
MEMCHECK = os.environ.get("VARNEL_MEMCHECK") == "1"


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "heavy: too slow for the sanitizer and valgrind runs, which skip it")
    if MEMCHECK:
        from hypothesis import settings

        settings.register_profile("memcheck", max_examples=10, deadline=None)
        settings.load_profile("memcheck")


def pytest_collection_modifyitems(config, items):
    if MEMCHECK:
        skip = pytest.mark.skip(reason="heavy: left out of the memory checks")
        for item in items:
            if "heavy" in item.keywords:
                item.add_marker(skip)
