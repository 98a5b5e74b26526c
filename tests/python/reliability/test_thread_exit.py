"""Interpreter exit while daemon threads are inside long calls. At exit CPython 3.12 ends a
daemon thread that asks for the interpreter lock by unwinding it from its wait; that unwind
has to pass through the modules' frames without touching the interpreter. The process then
exits 0, as it does when the threads run plain Python code."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import MEMCHECK, MODULE_DIR, SHARED_DIR

# Under AddressSanitizer (its runtime preloaded by scripts/check-memory) the unwind meets a
# limit of the sanitizer's, passed over by this file and no other report.
HERE = pathlib.Path(__file__).resolve().parent
ENVIRONMENT = dict(os.environ)
if "libasan" in ENVIRONMENT.get("LD_PRELOAD", ""):
    ENVIRONMENT["ASAN_OPTIONS"] = (ENVIRONMENT.get("ASAN_OPTIONS", "") +
                                   f":suppressions={HERE / 'forced_unwind.asan-supp'}")

CALLS = {
    "estimate on the engine": "Varnel.Varnel_Percentage(0.01, 10000, 100, 2000, True)",
    "generic estimate": "Varnel.Varnel_Percentage(Decimal('0.01'), 10000, 100, 2000, True)",
    "search": "Varnel.Varnel_Optimal_Base_Unit('C', 'T', 'EUR', 10000, 100, 2000)",
    "long simulated run": "Varnel.Varnel_Simulator(0.01, 10**6, 10**5, 1500)",
    "exact odds": "varnel_odds.odds(0.01, 1000, 100, 200)",
    "best base unit": "varnel_odds.best_base_unit([0.01, 0.1, 1], 1000, 100, 200)",
}

SCRIPT = """
import sys, threading, time, types
from decimal import Decimal
sys.path[:0] = [{module_dir!r}, {shared_dir!r}]
from hoststubs import Dravik, sparkel
sys.modules["Dravik"] = Dravik
sys.modules["sparkel"] = sparkel
import Varnel, varnel_odds
Varnel.Dravik = types.SimpleNamespace(get_base_units=lambda *args: [0.01, 0.1, 1])
started = threading.Barrier(3)
def work():
    started.wait()
    while True:
        {call}
for _ in range(2):
    threading.Thread(target=work, daemon=True).start()
started.wait()
time.sleep({delay})
"""

RUNS = 2 if MEMCHECK else 6


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS)
def test_exit_with_daemon_threads_inside_a_call(call):
    processes = [
        subprocess.Popen(
            [sys.executable, "-c", SCRIPT.format(module_dir=str(MODULE_DIR),
                                                 shared_dir=str(SHARED_DIR), call=call,
                                                 delay=0.05 + 0.07 * run)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENVIRONMENT)
        for run in range(RUNS)
    ]
    for process in processes:
        _, errors = process.communicate(timeout=300)
        assert (process.returncode, errors) == (0, "")
