"""Varnel_Optimal_Base_Unit against the plain transcription in oracles/analysis.py: from the
same seed both return the same pair (the very candidate object the host gave) or raise the
same exception, print the same lines, ask the host the same question and leave the random
generator in the same state."""

import contextlib
import io
import random
from decimal import Decimal
from fractions import Fraction

import pytest

from oracles.analysis import optimal_base_unit, percentage
from oracles.simulator import simulate
from support import entry_names

WAIT_LINE = "Please wait while calculating the optimal base unit ...\n"
HOST = ("Casino Royale", "Table 7", "EUR")


def transcribed_estimator(*args):
    return percentage(*args, simulator=lambda *amounts: simulate(*amounts, randint=random.randint))


def outcome(call):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        try:
            result = call()
        except Exception as error:
            return ("raises", type(error), str(error)), printed.getvalue(), random.getstate()
    return ("returns", result), printed.getvalue(), random.getstate()


def both(varnel, host, candidates, settings, seed=5):
    """Both searches; `candidates()` makes the host's answer afresh for each."""
    answers = []

    def get_base_units(*args):
        answers.append(candidates())
        return answers[-1]

    random.seed(seed)
    expected = outcome(lambda: optimal_base_unit(*HOST, *settings, get_base_units=get_base_units,
                                                 estimator=transcribed_estimator))
    host.reset(get_base_units=get_base_units)
    random.seed(seed)
    actual = outcome(lambda: varnel.Varnel_Optimal_Base_Unit(*HOST, *settings))
    assert host.calls == [("get_base_units", HOST, {})]
    if actual[0][0] == "returns":  # the host's own object, not an equal one
        assert actual[0][1][0] is answers[1][answers[1].index(actual[0][1][0])]
    return actual, expected


# (initial_balance, goal, max_loss) and the host's candidates; runs stay a few spins long.
CASES = {
    "ints and floats": ((100, 5, 20), lambda: [1, 0.5, 1.5, 2]),
    "ineligible above goal, balance, stop-loss": ((100, 5, 20), lambda: [0.25, 6, 101, 21, 1.0]),
    "equal to the goal": ((100, 5, 20), lambda: [5, 0.5]),
    "equal to the balance": ((4, 10, 20), lambda: [0.2, 4]),
    "equal to the stop-loss": ((100, 10, 3), lambda: [3, 0.1]),
    "ties at 100": ((100, 0.004, 20), lambda: [0.001, 0.002, 0.003]),
    "ties at 0": ((100, 5, 20), lambda: [3, 4]),
    "none eligible": ((100, 5, 20), lambda: [50, 30.5, 200]),
    "a 0 candidate": ((100, 5, 20), lambda: [0, 1]),
    "only 0": ((100, 5, 20), lambda: [0]),
    "negative and signed zeros": ((100, 5, 20), lambda: [-1, 0.0, -0.0, 0.5]),
    "decimals": ((100, 5, 20), lambda: [Decimal("0.5"), Decimal("1")]),
    "fractions": ((Fraction(100), Fraction(1, 2), 20), lambda: [Fraction(1, 2)]),
    "decimal settings": ((Decimal("100"), Decimal("5"), Decimal("20")), lambda: [1, 0.5]),
    "bool": ((100, 5, 20), lambda: [True]),
    "tuple": ((100, 5, 20), lambda: (1, 0.5)),
    "empty list": ((100, 5, 20), lambda: []),
    "empty tuple": ((100, 5, 20), lambda: ()),
    "generator": ((100, 5, 20), lambda: (unit for unit in [1, 0.5])),
    "set": ((100, 5, 20), lambda: {1}),
    "str candidate": ((100, 5, 20), lambda: [1, "1"]),
    "None candidate": ((100, 5, 20), lambda: [None]),
    "not iterable": ((100, 5, 20), lambda: 7),
    "decimal with float settings": ((100.0, 5, 20), lambda: [0.5, Decimal("1")]),
}


@pytest.mark.parametrize("settings, candidates", CASES.values(), ids=CASES)
def test_search_equals_the_transcription(varnel, host, settings, candidates):
    actual, expected = both(varnel, host, candidates, settings)
    assert actual == expected
    assert actual[1] == WAIT_LINE


def test_typical_settings_equal_the_transcription(varnel, host):
    actual, expected = both(varnel, host, lambda: [1, 2, 5, 10, 25], (1000, 50, 200), seed=8)
    assert actual == expected
    assert actual[0][1][1] > 0.0


def test_each_eligible_candidate_is_estimated_by_the_bound_estimator(varnel, host, monkeypatch):
    candidates = [1, 6, 0, 0.5, 101, Decimal("2")]
    estimates = {1: 10.0, 0.5: 30.0, Decimal("2"): 30.0}
    calls = []

    def estimator(*args, **kwargs):
        calls.append((args, kwargs))
        return estimates[args[0]]

    monkeypatch.setattr(varnel, "Varnel_Percentage", estimator)
    host.reset(get_base_units=candidates)
    best = varnel.Varnel_Optimal_Base_Unit(*HOST, 100, 5, 20)
    assert calls == [((unit, 100, 5, 20, True), {}) for unit in (1, 0.5, Decimal("2"))]
    assert best == (0.5, 30.0)
    assert best[0] is candidates[3]


def test_the_estimator_is_looked_up_for_each_candidate(varnel, host, monkeypatch):
    calls = []

    def second(*args):
        calls.append(("second", args[0]))
        return 50.0

    def first(*args):
        calls.append(("first", args[0]))
        monkeypatch.setattr(varnel, "Varnel_Percentage", second)
        return 40.0

    monkeypatch.setattr(varnel, "Varnel_Percentage", first)
    host.reset(get_base_units=[1, 2, 3])
    assert varnel.Varnel_Optimal_Base_Unit(*HOST, 100, 5, 20) == (2, 50.0)
    assert calls == [("first", 1), ("second", 2), ("second", 3)]


def test_an_error_of_the_host_comes_after_the_wait_line(varnel, host):
    host.reset(get_base_units=ConnectionError("host gone"))
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed), pytest.raises(ConnectionError) as raised:
        varnel.Varnel_Optimal_Base_Unit(*HOST, 100, 5, 20)
    assert printed.getvalue() == WAIT_LINE
    assert "Varnel.Varnel_Optimal_Base_Unit" in entry_names(raised.value)


def test_nested_calls_leave_nested_entries(varnel, host):
    host.reset(get_base_units=[Decimal("1")])
    with pytest.raises(TypeError) as raised:
        varnel.Varnel_Optimal_Base_Unit(*HOST, 100.0, 5, 20)
    assert entry_names(raised.value)[-3:] == [
        "Varnel.Varnel_Optimal_Base_Unit", "Varnel.Varnel_Percentage", "Varnel.Varnel_Simulator"]
