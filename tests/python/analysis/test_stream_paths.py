"""The engine on each path of its random stream: left to the fastest the processor runs
(AVX2 where it has it) and forced to the baseline by VARNEL_BASELINE_STREAM, in one
process. On both, the estimator, the base-unit search and single simulator calls equal the
plain transcriptions: the same result and type, the same printed lines, the same state of
the random generator afterwards."""

import contextlib
import io
import random

import pytest

from oracles.analysis import optimal_base_unit, percentage
from oracles.simulator import simulate

PATHS = {"fastest": None, "baseline": "1"}
HOST = ("Casino Royale", "Table 7", "EUR")


@pytest.fixture(params=PATHS, ids=PATHS)
def stream_path(request, monkeypatch):
    value = PATHS[request.param]
    if value is None:
        monkeypatch.delenv("VARNEL_BASELINE_STREAM", raising=False)
    else:
        monkeypatch.setenv("VARNEL_BASELINE_STREAM", value)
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


@pytest.mark.parametrize("amounts", ESTIMATES.values(), ids=ESTIMATES)
def test_the_estimate_equals_the_transcription(varnel, stream_path, amounts):
    actual = outcome(lambda: varnel.Varnel_Percentage(*amounts, False), 17)
    expected = outcome(lambda: transcribed_estimator(*amounts, False), 17)
    assert actual == expected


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
        for value in paths:
            if value is None:
                monkeypatch.delenv("VARNEL_BASELINE_STREAM", raising=False)
            else:
                monkeypatch.setenv("VARNEL_BASELINE_STREAM", value)
            results.append(varnel.Varnel_Percentage(1, 1000, 100, 200, True))
        return results, random.getstate()

    assert estimates([None, "1", None, "1"]) == estimates([None] * 4) == estimates(["1"] * 4)
