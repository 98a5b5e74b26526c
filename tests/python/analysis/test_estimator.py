"""Varnel_Percentage against the plain transcription in oracles/analysis.py: from the same seed
both give the same estimate (value and type) or the same exception, print the same lines
(into a redirected sys.stdout) and leave the random generator in the same state, on the
engine's path (exact ints and floats) and on the generic one."""

import contextlib
import io
import itertools
import random
from decimal import Decimal
from fractions import Fraction

import pytest

from oracles.analysis import percentage
from oracles.simulator import simulate
from support import entry_names

WAIT_LINE = "Please wait while calculating the probability ...\n"

# Short runs (a few spins each), so that 10000 of them stay quick in plain Python too.
SETTINGS = {
    "ints": (1, 100, 5, 20),
    "floats": (1.0, 100.0, 5.0, 20.0),
    "mixed": (0.5, 100, 2.5, 70.0),
    "cents": (0.07, 123.45, 0.5, 9.1),
    "entries rounded on ties": (0.35, 10.005, 1.015, 5.675),
    "two levels of ints": (2, 50, 4, 400),
    "three levels": (0.01, 20, 0.05, 2),
    "goal 0": (1, 100, 0, 20),
    "negative goal": (1, 100, -5, 20),
    "goal rounding to 0": (1, 100, 0.004, 20),
    "first stake not fitting": (10, 1000, 100, 50),
    "first stake equal to max_loss": (1, 100, 3, 11),
    "ints beyond the engine": (1, 2**40, 3, 20),
    "bool base unit": (True, 100, 2, 20),
    "decimals": (Decimal("5"), Decimal("100"), Decimal("10"), Decimal("60")),
    "fractions": (Fraction(1, 2), Fraction(100), Fraction(1), Fraction(6)),
    "decimal with float": (Decimal("1"), 100.0, 3, 50),
    "base unit 0": (0, 100, 5, 20),
    "base unit 0, goal 0": (0, 100, 0, 20),
    "str balance": (1, "100", 5, 20),
}


def transcribed_simulator(*amounts):
    return simulate(*amounts, randint=random.randint)


def outcome(call):
    """What a call gives: its result or exception, what it printed, the generator after it."""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        try:
            result = call()
        except Exception as error:
            return ("raises", type(error), str(error)), printed.getvalue(), random.getstate()
    return ("returns", type(result), result), printed.getvalue(), random.getstate()


def both(varnel, args, seed):
    random.seed(seed)
    expected = outcome(lambda: percentage(*args, simulator=transcribed_simulator))
    random.seed(seed)
    actual = outcome(lambda: varnel.Varnel_Percentage(*args))
    return actual, expected


@pytest.mark.parametrize("amounts", SETTINGS.values(), ids=SETTINGS)
@pytest.mark.parametrize("seed", [3, 2024])
def test_estimate_equals_the_transcription(varnel, amounts, seed):
    actual, expected = both(varnel, (*amounts, False), seed)
    assert actual == expected
    assert actual[1] == WAIT_LINE


def test_the_typical_settings_equal_the_transcription(varnel):
    actual, expected = both(varnel, (1, 1000, 100, 200, True), 11)
    assert actual == expected
    assert 0.0 < actual[0][2] < 100.0


@pytest.mark.parametrize("quiet, printed", [
    (False, WAIT_LINE), (0, WAIT_LINE), ("", WAIT_LINE), (None, WAIT_LINE), ([], WAIT_LINE),
    (True, ""), (1, ""), ("quiet", ""), ([0], ""),
])
def test_quiet_decides_by_its_truth_value(varnel, quiet, printed):
    (_, kind, estimate), actual_printed, _ = outcome(
        lambda: varnel.Varnel_Percentage(1, 100, 0, 20, quiet))
    assert (kind, estimate, actual_printed) == (float, 100.0, printed)


def test_the_wait_line_goes_through_the_bound_print(varnel, monkeypatch, capsys):
    lines = []
    monkeypatch.setattr(varnel, "print", lambda *args, **kwargs: lines.append((args, kwargs)),
                        raising=False)
    varnel.Varnel_Percentage(1, 100, 0, 20, False)
    assert lines == [(("Please wait while calculating the probability ...",), {})]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("successes, estimate", [(0, 0.0), (1, 0.01), (987, 9.87),
                                                  (3333, 33.33), (10000, 100.0)])
def test_the_estimate_is_the_share_of_yes_answers(varnel, monkeypatch, successes, estimate):
    answers = iter(["yes"] * successes + ["no"] * (10000 - successes))
    monkeypatch.setattr(varnel, "Varnel_Simulator", lambda *amounts: next(answers))
    result = varnel.Varnel_Percentage(1, 100, 5, 20, True)
    assert (type(result), result) == (float, estimate)


def test_answers_count_by_equality_with_yes(varnel, monkeypatch):
    class Yes:
        def __eq__(self, other):
            return other == "yes"

    def answers():
        return itertools.cycle([Yes(), "yes", "Yes", "no", None, 1, b"yes", "yes "])

    expected_answers, actual_answers = answers(), answers()
    monkeypatch.setattr(varnel, "Varnel_Simulator", lambda *amounts: next(actual_answers))
    estimate = varnel.Varnel_Percentage(1, 100, 5, 20, True)
    assert estimate == percentage(1, 100, 5, 20, True, lambda *amounts: next(expected_answers))
    assert estimate == 25.0


class ComparesAs:
    """An answer whose equality with "yes" gives `outcome`, which is added as it is."""

    def __init__(self, outcome):
        self.outcome = outcome

    def __eq__(self, other):
        return self.outcome


@pytest.mark.parametrize("outcome, ending", [
    (2, ("returns", float, 200.0)),
    (Fraction(1, 4), ("returns", Fraction, Fraction(25))),
    ("yes", ("raises", TypeError, "unsupported operand type(s) for +=: 'int' and 'str'")),
], ids=["2", "Fraction", "str"])
def test_the_outcome_of_each_comparison_is_added_as_it_is(varnel, monkeypatch, outcome,
                                                           ending):
    monkeypatch.setattr(varnel, "Varnel_Simulator", lambda *amounts: ComparesAs(outcome))
    expected = outcome_of(lambda: percentage(1, 100, 5, 20, True,
                                             lambda *amounts: ComparesAs(outcome)))
    assert outcome_of(lambda: varnel.Varnel_Percentage(1, 100, 5, 20, True)) == expected == ending


def outcome_of(call):
    return outcome(call)[0]


@pytest.mark.parametrize("seed", [4, 99])
def test_runs_of_the_module_simulator_after_an_odd_outcome_are_added_one_by_one(varnel,
                                                                               monkeypatch,
                                                                               seed):
    """The first runs of an estimate answer what compares as a Fraction, then the module's
    own simulator is bound again and plays the rest: each of its answers is added to the
    Fraction, in order."""
    def simulator_then(module_simulator, rebind):
        calls = 0

        def simulator(*amounts):
            nonlocal calls
            calls += 1
            if calls == 3:
                rebind(module_simulator)
            return ComparesAs(Fraction(1, 3))
        return simulator

    args = (1, 100, 5, 20, True)
    random.seed(seed)
    transcription = [None]
    transcription[0] = simulator_then(transcribed_simulator,
                                      lambda simulator: transcription.__setitem__(0, simulator))
    expected = outcome(lambda: percentage(*args, simulator=lambda *a: transcription[0](*a)))
    random.seed(seed)
    monkeypatch.setattr(varnel, "Varnel_Simulator", simulator_then(
        varnel.Varnel_Simulator,
        lambda simulator: monkeypatch.setattr(varnel, "Varnel_Simulator", simulator)))
    actual = outcome(lambda: varnel.Varnel_Percentage(*args))
    assert actual == expected
    assert actual[0][1] is Fraction


def test_an_error_of_a_run_ends_the_estimate(varnel, monkeypatch):
    calls = []

    def simulator(*amounts):
        calls.append(amounts)
        if len(calls) == 17:
            raise ArithmeticError("run 17")
        return "yes"

    monkeypatch.setattr(varnel, "Varnel_Simulator", simulator)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed), pytest.raises(ArithmeticError) as raised:
        varnel.Varnel_Percentage(1, 100, 5, 20, False)
    assert len(calls) == 17
    assert printed.getvalue() == WAIT_LINE
    assert entry_names(raised.value)[-2:] == ["Varnel.Varnel_Percentage", "simulator"]


def test_an_error_inside_the_module_simulator_leaves_both_entries(varnel):
    with pytest.raises(TypeError) as raised:
        varnel.Varnel_Percentage(Decimal("1"), 100.0, 3, 50, True)
    assert entry_names(raised.value)[-2:] == ["Varnel.Varnel_Percentage", "Varnel.Varnel_Simulator"]


def test_an_error_of_quiet_comes_before_any_run(varnel, monkeypatch):
    class Undecided:
        def __bool__(self):
            raise LookupError("no truth value")

    monkeypatch.setattr(varnel, "Varnel_Simulator", lambda *amounts: pytest.fail("ran"))
    with pytest.raises(LookupError) as raised:
        varnel.Varnel_Percentage(1, 100, 5, 20, Undecided())
    assert entry_names(raised.value)[-2:] == ["Varnel.Varnel_Percentage", "__bool__"]


def test_a_missing_simulator_is_a_name_error(varnel, monkeypatch):
    monkeypatch.delattr(varnel, "Varnel_Simulator")
    with pytest.raises(NameError) as raised:
        varnel.Varnel_Percentage(1, 100, 5, 20, True)
    assert str(raised.value) == "name 'Varnel_Simulator' is not defined"
    assert entry_names(raised.value)[-1] == "Varnel.Varnel_Percentage"
