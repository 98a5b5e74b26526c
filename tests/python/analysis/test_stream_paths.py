"""The engine on each path of its random stream: left to the fastest the processor runs, and
forced to each path of the list by VARNEL_STREAM_PATH (a path this machine lacks runs the
next one below it), in one process.
On each, the estimator, the base-unit search and single simulator calls equal the plain
transcriptions: the same result and type, the same printed lines, the same state of the
random generator afterwards."""

import contextlib
import functools
import io
import random
import sys
import threading

import pytest

from oracles.analysis import optimal_base_unit, percentage
from oracles.simulator import simulate
from stream_paths import NAMES

PATHS = {"fastest": {}, **{path: {"VARNEL_STREAM_PATH": path} for path in NAMES}}
HOST = ("Casino Royale", "Table 7", "EUR")


@pytest.fixture(params=PATHS, ids=PATHS)
def stream_path(request, monkeypatch):
    monkeypatch.delenv("VARNEL_STREAM_PATH", raising=False)
    for name, value in PATHS[request.param].items():
        monkeypatch.setenv(name, value)
    return request.param


def transcribed_simulator(*amounts):
    return simulate(*amounts, randint=random.randint)


def transcribed_estimator(*args):
    return percentage(*args, simulator=transcribed_simulator)


def outcome(call, seed):
    """From `seed`: the result and its type, the printed lines, the generator after it."""
    random.seed(seed)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = call()
    return type(result), result, printed.getvalue(), random.getstate()


# Plain ints and floats, which the engine plays: runs of tens of spins to a few thousand.
ESTIMATES = {
    "ints": (1, 1000, 100, 200),
    "floats": (0.5, 100.0, 10.0, 50.0),
    "cents": (0.07, 123.45, 3.5, 9.1),
}


@functools.cache
def transcribed_estimate(arguments, seed):
    return outcome(lambda: transcribed_estimator(*arguments), seed)


@pytest.mark.parametrize("amounts", ESTIMATES.values(), ids=ESTIMATES)
def test_the_estimate_equals_the_transcription(varnel, stream_path, amounts):
    actual = outcome(lambda: varnel.Varnel_Percentage(*amounts, False), 17)
    assert actual == transcribed_estimate(amounts + (False,), 17)


def random_settings(count):
    """Settings of every shape, from runs that end after a spin or two to runs of hundreds
    of spins, with goals and stop-losses of a few stakes, so that the run's tests fall
    inside the engine's strides of spins, and a seed for each."""
    pick = random.Random(2026)
    cases = []
    for _ in range(count):
        base_unit = pick.choice([1, 2, 0.5, 0.1, 0.07, 2.5, 10.0])
        units = lambda most: pick.randint(0, most) * base_unit
        balance = pick.choice([pick.randint(10, 5000), float(pick.randint(10, 5000)),
                               round(pick.uniform(10, 5000), 2)])
        goal = units(pick.choice([2, 6, 30, 120]))
        max_loss = units(pick.choice([5, 20, 150, 400]))
        cases.append(((base_unit, balance, goal, max_loss), pick.randrange(10**6)))
    return cases


RANDOM_SETTINGS = random_settings(12)


@pytest.mark.parametrize("amounts, seed", RANDOM_SETTINGS,
                         ids=[f"{amounts}-{seed}" for amounts, seed in RANDOM_SETTINGS])
def test_random_settings_equal_the_transcription(varnel, stream_path, amounts, seed):
    actual = outcome(lambda: varnel.Varnel_Percentage(*amounts, True), seed)
    assert actual == transcribed_estimate(amounts + (True,), seed)


# With another thread alive the engine plays slices of spins without the interpreter lock,
# each on a copy of the generator's state, from the checkpoint after its start held.
def test_the_estimate_beside_another_thread_equals_the_transcription(varnel, stream_path):
    amounts = (1, 1000, 100, 200)
    stop = threading.Event()
    other = threading.Thread(target=lambda: stop.wait())
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.00005)  # the start held for three of these is soon over
    other.start()
    try:
        actual = outcome(lambda: varnel.Varnel_Percentage(*amounts, False), 29)
    finally:
        stop.set()
        other.join()
        sys.setswitchinterval(interval)
    assert actual == transcribed_estimate(amounts + (False,), 29)


def test_the_search_equals_the_transcription(varnel, stream_path, host):
    candidates = [0.5, 1, 2.0]
    host.reset(get_base_units=lambda *args: candidates)
    actual = outcome(lambda: varnel.Varnel_Optimal_Base_Unit(*HOST, 100, 10, 30), 23)
    expected = outcome(lambda: optimal_base_unit(*HOST, 100, 10, 30,
                                                 get_base_units=lambda *args: candidates,
                                                 estimator=transcribed_estimator), 23)
    assert actual == expected


# Single runs long enough for the engine to take them over.
@pytest.mark.parametrize("amounts", [(0.01, 100, 5, 50), (0.1, 1000.0, 50.0, 300.0),
                                     (1, 100000, 500, 20000)])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_simulator_call_equals_the_transcription(varnel, stream_path, amounts, seed):
    actual = outcome(lambda: varnel.Varnel_Simulator(*amounts), seed)
    expected = outcome(lambda: transcribed_simulator(*amounts), seed)
    assert actual == expected


# Calls alternating between the paths in one process leave the same generator as calls on
# one path, and each path ends where the other does.
def test_the_paths_alternate_freely(varnel, monkeypatch):
    def estimates(paths):
        random.seed(99)
        results = []
        for path in paths:
            monkeypatch.setenv("VARNEL_STREAM_PATH", path)
            results.append(varnel.Varnel_Percentage(1, 1000, 100, 200, True))
        return results, random.getstate()

    fastest, *middle, portable = NAMES
    alternating = estimates([fastest, portable, *middle])
    assert alternating == estimates([fastest] * len(NAMES)) == estimates([portable] * len(NAMES))
