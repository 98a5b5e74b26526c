"""Shared set-up of the Python-level tests.

The extension modules come from the build folder's modules/ (VARNEL_BUILD_DIR, default
./build). The host modules ``Dravik`` and ``sparkel`` are the recording stand-ins of
hoststubs/, importable under the host's names before Varnel loads.
"""

import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build")).resolve()
MODULE_DIR = BUILD_DIR / "modules"
TESTS_DIR = pathlib.Path(__file__).resolve().parent

sys.path.insert(0, str(MODULE_DIR))
sys.path.insert(0, str(TESTS_DIR))

from hoststubs import Dravik, recorder, sparkel  # noqa: E402

sys.modules.setdefault("Dravik", Dravik)
sys.modules.setdefault("sparkel", sparkel)


@pytest.fixture
def varnel(monkeypatch):
    """The loaded strategy module, with its host bindings restored after the test."""
    import Varnel

    for name in ("Dravik", "sparkel", "time", "random", "datetime", "os", "json"):
        monkeypatch.setattr(Varnel, name, getattr(Varnel, name))
    for name in ("read_data_from_file", "process_data", "Varnel_Strategy", "Varnel_Simulator",
                 "Varnel_Percentage", "Varnel_Optimal_Base_Unit"):
        monkeypatch.setattr(Varnel, name, getattr(Varnel, name))
    return Varnel


@pytest.fixture
def host():
    """The recorder behind the stand-ins, cleared for the test."""
    recorder.reset()
    yield recorder
    recorder.reset()
