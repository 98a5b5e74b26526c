"""Varnel_Simulator against the plain transcription in oracles/simulator.py: from the same seed
both must give the same answer or the same exception, leave the random generator in the same
state and, for number types that log what is done to them, make the same operations."""

import decimal
import numbers
import random
import sys
import traceback
import types
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

from conftest import MEMCHECK
from oracles.simulator import simulate
from support import outcome

SEEDS = [0, 1, 7, 2024, 31337]


def run_both(varnel, args, seed):
    """Both runs from `seed`; each outcome with the generator's state after it."""
    random.seed(seed)
    expected = outcome(lambda: simulate(*args, randint=random.randint)), random.getstate()
    random.seed(seed)
    actual = outcome(lambda: varnel.Varnel_Simulator(*args)), random.getstate()
    return actual, expected


class Cents(float):
    """A float subclass that changes nothing."""


class LoudFloat(float):
    """A float subclass whose rounding and ordering can be told from a float's."""

    log = []

    def __round__(self, digits=None):
        LoudFloat.log.append(("round", float(self), digits))
        return LoudFloat(float.__round__(self, digits))

    def __ge__(self, other):
        LoudFloat.log.append(("ge", float(self), other))
        return float.__ge__(self, other)


class Traced:
    """An exact number (a Fraction inside) that logs every operation made on it."""

    log = []

    def __init__(self, value):
        self.value = Fraction(value)

    def __repr__(self):
        return f"Traced({self.value})"

    def _arithmetic(name):
        def operation(self, other):
            Traced.log.append((name, repr(self), repr(other)))
            operand = other.value if isinstance(other, Traced) else other
            result = getattr(self.value, name)(operand)
            return NotImplemented if result is NotImplemented else Traced(result)
        return operation

    def _comparison(name):
        def operation(self, other):
            Traced.log.append((name, repr(self), repr(other)))
            operand = other.value if isinstance(other, Traced) else other
            return getattr(self.value, name)(operand)
        return operation

    for _name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
                  "__truediv__", "__rtruediv__"):
        locals()[_name] = _arithmetic(_name)
    for _name in ("__lt__", "__le__", "__gt__", "__ge__", "__eq__", "__ne__"):
        locals()[_name] = _comparison(_name)
    del _name

    __hash__ = None

    def __round__(self, digits=None):
        Traced.log.append(("__round__", repr(self), digits))
        return Traced(round(self.value, digits))

    def __bool__(self):
        Traced.log.append(("__bool__", repr(self)))
        return bool(self.value)


numbers.Real.register(Traced)  # so that the base-unit check compares it with 0

NAN = float("nan")
INF = float("inf")

CASES = {
    # plain ints and floats (the fast engine's arguments)
    "worked example": (1, 1000, 10, 200),
    "ints": (5, 500, 50, 400),
    "large ints": (10**20, 10**24, 10**21, 10**23),
    "floats": (0.5, 250.0, 5.0, 100.0),
    "float cents": (0.1, 50.25, 1.5, 30.0),
    "float ties": (2.675, 1000.005, 2.675, 333.335),
    "float rounding of the entries": (0.01, 10.004999, 0.125, 4.444),
    "mixed int base unit": (1, 100.0, 5, 50.5),
    "mixed float base unit": (0.25, 100, 2, 60),
    "base unit 0.004": (0.004, 10, 0.01, 5),
    "goal 0": (1, 100, 0, 50),
    "negative goal": (1, 100, -5, 50),
    "goal rounding to 0": (1, 100, 0.004, 50),
    "goal rounding to -0.0": (1, 100, -0.004, 50),
    "first stake not fitting": (1, 100, 5, 10),
    "first stake not fitting after rounding": (1, 100, 5, 10.994),
    "first stake equal to max_loss": (1, 100, 3, 11),
    "first stake equal to max_loss after rounding": (1, 100, 3, 10.996),
    "target reached exactly": (1, 100, 1, 500),
    "long progression": (1, 10**9, 3, 10**9),
    "negative balance": (1, -500, 10, 200),
    "nan balance": (1, NAN, 10, 200),
    "nan goal": (1, 100, NAN, 200),
    "nan base unit": (NAN, 100, 10, 200),
    "infinite base unit": (INF, 100, 10, 200),
    "infinite max_loss": (1, 100, 3, INF),
    # the generic path
    "bool base unit": (True, 100, 3, 50),
    "bool amounts": (1, True, True, 50),
    "float subclass": (Cents(0.5), Cents(100.0), Cents(2.0), Cents(60.0)),
    "decimals": (Decimal("0.5"), Decimal("100.00"), Decimal("5"), Decimal("60")),
    "decimals with ints": (Decimal("1"), 100, 3, 50),
    "decimal rounding ties": (Decimal("0.125"), Decimal("100.125"), Decimal("2.675"),
                              Decimal("50.005")),
    "decimal with float": (Decimal("1"), 100.0, 3, 50),
    "fractions": (Fraction(1, 3), 100, 5, 50),
    "fraction amounts": (Fraction(1, 2), Fraction(201, 2), Fraction(3), 40),
    "fraction with float": (Fraction(1, 2), 100.0, 3, 50),
    # refused types
    "str base unit": ("1", 100, 5, 50),
    "str base unit, goal 0": ("1", 100, 0, 50),
    "str balance": (1, "100", 5, 50),
    "str goal": (1, 100, "5", 50),
    "None base unit": (None, 100, 5, 50),
    "None max_loss": (1, 100, 5, None),
    "complex base unit": (1j, 100, 5, 50),
    "complex max_loss": (1, 100, 5, 50j),
    "list balance": (1, [100], 5, 50),
    # base units of 0 or less
    "base unit 0": (0, 100, 5, 50),
    "base unit 0, goal 0": (0, 100, 0, 50),
    "base unit -1": (-1, 100, 5, 50),
    "base unit 0.0": (0.0, 100, 5, 50),
    "base unit -0.0": (-0.0, 100, 5, 50),
    "base unit -0.001": (-0.001, 100, 5, 50),
    "base unit False": (False, 100, 5, 50),
    "base unit Decimal 0": (Decimal("0.00"), 100, 5, 50),
    "base unit Decimal NaN": (Decimal("NaN"), 100, 5, 50),
    "base unit Fraction -1/2": (Fraction(-1, 2), 100, 5, 50),
    "base unit 0 after a refused entry": (0, "100", 5, 50),
}


@pytest.mark.parametrize("args", CASES.values(), ids=CASES)
@pytest.mark.parametrize("seed", SEEDS)
def test_simulator_equals_the_transcription(varnel, args, seed):
    actual, expected = run_both(varnel, args, seed)
    assert actual == expected


@pytest.mark.heavy
def test_a_run_of_half_a_million_spins(varnel):
    # With a base unit of 0.001 the rounding to cents eats every win, so the balance stays
    # at 1000 and the run ends only at six losses in a row: from seed 184 after 549822 spins.
    actual, expected = run_both(varnel, (0.001, 1000, 0.01, 2000), 184)
    assert actual == expected


DECIMAL_CONTEXTS = {
    "low precision": decimal.Context(prec=4),
    "rounding down": decimal.Context(prec=6, rounding=decimal.ROUND_DOWN),
    "inexact trapped": decimal.Context(traps=[decimal.Inexact]),
}


@pytest.mark.parametrize("context", DECIMAL_CONTEXTS.values(), ids=DECIMAL_CONTEXTS)
@pytest.mark.parametrize("args", [
    (Decimal("0.37"), Decimal("1234.56"), Decimal("7.5"), Decimal("400")),
    (Decimal("1"), Decimal("1000"), Decimal("10"), Decimal("200")),
    (Decimal("0.33"), 999, 3, 500),
])
@pytest.mark.parametrize("seed", SEEDS[:3])
def test_simulator_follows_the_decimal_context(varnel, context, args, seed):
    with decimal.localcontext(context):
        actual, expected = run_both(varnel, args, seed)
    assert actual == expected


@pytest.mark.parametrize("args", [
    (Traced(1), Traced(1000), Traced(10), Traced(200)),
    (Traced(Fraction(1, 3)), Traced("100.005"), Traced("2.675"), Traced(50)),
    (Traced(1), 100, 5, 10),                       # the first stake does not fit
    (Traced(1), 100, Traced(0), 50),               # goal 0: nothing but the entry steps
    (Traced(0), Traced(100), Traced(5), Traced(50)),  # refused base unit
    (1, Traced(1000), 10.0, Traced(200)),
], ids=["all traced", "traced fractions", "no first stake", "goal 0", "base unit 0", "mixed"])
@pytest.mark.parametrize("seed", SEEDS[:3])
def test_simulator_makes_the_same_operations_in_the_same_order(varnel, args, seed):
    Traced.log.clear()
    random.seed(seed)
    expected = outcome(lambda: simulate(*args, randint=random.randint))
    expected_log, Traced.log[:] = list(Traced.log), []
    random.seed(seed)
    actual = outcome(lambda: varnel.Varnel_Simulator(*args))
    assert (actual, Traced.log) == (expected, expected_log)


@pytest.mark.parametrize("args", [
    (LoudFloat(0.5), LoudFloat(250.0), LoudFloat(5.0), LoudFloat(100.0)),
    (1, LoudFloat(100.005), 2, 60),
])
@pytest.mark.parametrize("seed", SEEDS[:3])
def test_float_subclasses_keep_their_own_operations(varnel, args, seed):
    LoudFloat.log.clear()
    random.seed(seed)
    expected = outcome(lambda: simulate(*args, randint=random.randint))
    expected_log, LoudFloat.log[:] = list(LoudFloat.log), []
    random.seed(seed)
    actual = outcome(lambda: varnel.Varnel_Simulator(*args))
    assert (actual, LoudFloat.log) == (expected, expected_log)
    assert expected_log  # the subclass' methods were reached at all


class CountingRandom(random.Random):
    """A generator of its own whose raw bits pass through Python code."""

    def __init__(self, seed):
        self.bits_drawn = 0
        super().__init__(seed)

    def getrandbits(self, k):
        self.bits_drawn += 1
        return super().getrandbits(k)


@pytest.mark.parametrize("generator", [random.Random, CountingRandom])
@pytest.mark.parametrize("args", [CASES["worked example"], CASES["floats"], CASES["decimals"],
                                  CASES["base unit 0.004"]])
@pytest.mark.parametrize("seed", SEEDS[:3])
def test_a_generator_of_its_own_bound_as_random(varnel, monkeypatch, generator, args, seed):
    expected_generator, actual_generator = generator(seed), generator(seed)
    expected = outcome(lambda: simulate(*args, randint=expected_generator.randint))
    monkeypatch.setattr(varnel, "random", types.SimpleNamespace(randint=actual_generator.randint))
    state = random.getstate()
    actual = outcome(lambda: varnel.Varnel_Simulator(*args))
    assert actual == expected
    assert actual_generator.getstate() == expected_generator.getstate()
    assert vars(actual_generator) == vars(expected_generator)
    assert random.getstate() == state  # the shared generator is not touched


@pytest.mark.parametrize("args, answer", [((1, 100, 0, 50), "yes"), ((1, 100, 5, 10), "no")])
def test_answers_are_exactly_the_strings_yes_and_no(varnel, args, answer):
    result = varnel.Varnel_Simulator(*args)
    assert result == answer
    assert type(result) is str


def test_the_base_unit_error_names_the_value(varnel):
    with pytest.raises(ValueError) as raised:
        varnel.Varnel_Simulator(-0.5, 100, 5, 50)
    assert str(raised.value) == "base_unit must be a positive amount, got -0.5"
    assert traceback.extract_tb(raised.value.__traceback__)[-1].name == "Varnel.Varnel_Simulator"


class WheelThatStops:
    """randint(0, 36) that wins every spin and refuses to turn more than 1000 times, so that a
    base unit that is not refused shows as an error instead of a run without end."""

    def __init__(self):
        self.draws = 0

    def randint(self, low, high):
        self.draws += 1
        if self.draws > 1000:
            raise RuntimeError("more than 1000 spins")
        return 7


@pytest.mark.parametrize("make", [
    lambda: __import__("_decimal").Decimal("-1"),
    lambda: __import__("_decimal").Decimal("0"),
    lambda: __import__("_pydecimal").Decimal("0"),
    lambda: type("OwnDecimal", (__import__("_decimal").Decimal,), {})("-0.01"),
], ids=["Decimal -1", "Decimal 0", "pure Python Decimal 0", "Decimal subclass"])
def test_a_decimal_base_unit_is_known_by_its_class(varnel, monkeypatch, make):
    """Also in a process that loaded _decimal but not the decimal module."""
    monkeypatch.delitem(sys.modules, "decimal")
    monkeypatch.setattr(varnel, "random", WheelThatStops())
    base_unit = make()
    with pytest.raises(ValueError) as raised:
        varnel.Varnel_Simulator(base_unit, 100, 5, 50)
    assert str(raised.value) == f"base_unit must be a positive amount, got {base_unit!r}"


# --- scripted wheels: the module's steps against the stated outcomes ---------------------


class Wheel:
    """Stands in for the bound `random`: answers randint from a script, logging each call."""

    def __init__(self, *results):
        self.results = list(results)
        self.draws = []

    def randint(self, *args, **kwargs):
        self.draws.append((args, kwargs))
        result = self.results.pop(0)
        if isinstance(result, BaseException):
            raise result
        return result


@pytest.mark.parametrize("args, results, answer", [
    # base unit 1, balance 1000, goal 10, stop-loss 200: floor 800, target 1010
    ((1, 1000, 10, 200), [0, 0], "no"),                   # 868 left: 1331 cannot fit
    ((1, 1000, 10, 200), [5] * 10, "yes"),                # ten wins at level 1
    ((1, 1000, 10, 200), [0, 36, 3, 4] + [5] * 10, "yes"),  # loss-win pairs change nothing
    ((1, 1000, 10, 200), [5] * 9 + [1, 2], "no"),
    ((1, 100, 1, 11), [5], "yes"),                        # a first stake equal to max_loss
    ((1, 100, 1, 11), [0], "no"),                         # on the floor, 121 cannot fit
    ((1, 100, 1, 10), [], "no"),                          # the first stake does not fit
    ((1, 100, 0, 10), [], "yes"),                         # goal 0: no spin at all
    ((1, 100, 1, 500), [4], "yes"),                       # exactly on the target
    ((1, 100, 1, 500), [36], "yes"),
    ((0.004, 10, 0.01, 5), [5, 0, 0], "no"),              # 0.044 staked as 0.04
])
def test_scripted_runs(varnel, monkeypatch, args, results, answer):
    wheel = Wheel(*results)
    monkeypatch.setattr(varnel, "random", wheel)
    assert varnel.Varnel_Simulator(*args) == answer
    assert wheel.results == []
    assert wheel.draws == [((0, 36), {})] * len(results)


@pytest.mark.parametrize("number", range(37))
def test_zero_to_three_lose_and_four_to_thirty_six_win(varnel, monkeypatch, number):
    # a loss at level 1 is followed by a level-2 win and one more level-1 win
    wheel = Wheel(number, 5, 5)
    monkeypatch.setattr(varnel, "random", wheel)
    assert varnel.Varnel_Simulator(1, 100, 1, 500) == "yes"
    assert len(wheel.draws) == (3 if number < 4 else 1)


def test_an_error_of_the_wheel_reaches_the_caller_unchanged(varnel, monkeypatch):
    jammed = RuntimeError("wheel jammed")
    monkeypatch.setattr(varnel, "random", Wheel(0, jammed))
    with pytest.raises(RuntimeError) as raised:
        varnel.Varnel_Simulator(1, 1000, 10, 200)
    assert raised.value is jammed
    names = [entry.name for entry in traceback.extract_tb(raised.value.__traceback__)]
    assert names[1] == "Varnel.Varnel_Simulator"


def test_random_is_looked_up_for_every_spin(varnel, monkeypatch):
    later = Wheel(5, 5)

    class Rebinding(Wheel):
        def randint(self, *args, **kwargs):
            monkeypatch.setattr(varnel, "random", later)
            return super().randint(*args, **kwargs)

    first = Rebinding(5)
    monkeypatch.setattr(varnel, "random", first)
    assert varnel.Varnel_Simulator(1, 1000, 3, 200) == "yes"
    assert (len(first.draws), len(later.draws)) == (1, 2)


# --- a property over small plain settings ------------------------------------------------

amounts = st.one_of(st.integers(-50, 3000), st.floats(-50, 3000))


@st.composite
def plain_settings(draw):
    # from 0.01 on, a win at level 1 survives the rounding to cents (a first stake of at
    # least 0.11 nets at least 0.01), and a goal of at most 40 base units keeps a run to a
    # few dozen spins
    base_unit = draw(st.one_of(st.integers(1, 20), st.floats(0.01, 20)))
    goal = draw(st.one_of(st.integers(-2, 40).map(lambda units: units * base_unit),
                          st.floats(-1, 40).map(lambda units: units * base_unit)))
    return base_unit, draw(amounts), goal, draw(amounts)


@settings(max_examples=10 if MEMCHECK else 500, deadline=None)
@given(args=plain_settings(), seed=st.integers(0, 2**32 - 1))
def test_property_simulator_equals_the_transcription(args, seed):
    import Varnel
    actual, expected = run_both(Varnel, args, seed)
    assert actual == expected
