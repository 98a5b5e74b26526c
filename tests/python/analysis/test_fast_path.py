"""When the engine plays the runs and when it must not, and what a signal during its runs
does. Whether the interpreter's randint ran at all is counted with sys.monitoring, which
changes no binding: on the engine's path its code never starts, on the generic path it
starts once per spin, as often as in the transcription."""

import _random
import functools
import operator
import random
import signal
import sys
import traceback
import types

import pytest

from oracles.analysis import percentage
from oracles.simulator import simulate
from support import outputs_consumed

SHORT = (1, 100, 5, 20)  # runs of a few spins: the generic path stays quick


@pytest.fixture
def randint_starts():
    """A counter of the starts of random.Random.randint's code."""
    monitoring = sys.monitoring
    tool = next(i for i in range(6) if monitoring.get_tool(i) is None)
    monitoring.use_tool_id(tool, "randint counter")
    count = [0]

    def started(code, offset):
        count[0] += 1

    monitoring.register_callback(tool, monitoring.events.PY_START, started)
    monitoring.set_local_events(tool, random.Random.randint.__code__, monitoring.events.PY_START)
    yield count
    monitoring.set_local_events(tool, random.Random.randint.__code__, 0)
    monitoring.register_callback(tool, monitoring.events.PY_START, None)
    monitoring.free_tool_id(tool)


def through_binding(varnel):
    """The transcription's randint: the module's `random` binding, looked up for each draw."""
    return lambda a, b: varnel.random.randint(a, b)


def estimate_both(varnel, randint_starts, amounts, seed=9):
    """(estimate, state, randint starts) of the module and of the transcription."""
    random.seed(seed)
    randint_starts[0] = 0
    actual = varnel.Varnel_Percentage(*amounts, True), random.getstate(), randint_starts[0]
    random.seed(seed)
    randint_starts[0] = 0
    draw = through_binding(varnel)
    expected = (percentage(*amounts, True, lambda *run: simulate(*run, randint=draw)),
                random.getstate(), randint_starts[0])
    return actual, expected


def simulate_both(varnel, randint_starts, amounts, runs=200, seed=9):
    random.seed(seed)
    randint_starts[0] = 0
    actual = [varnel.Varnel_Simulator(*amounts) for _ in range(runs)], random.getstate(), \
        randint_starts[0]
    random.seed(seed)
    randint_starts[0] = 0
    draw = through_binding(varnel)
    expected = [simulate(*amounts, randint=draw) for _ in range(runs)], random.getstate(), \
        randint_starts[0]
    return actual, expected


ENGINE_SETTINGS = {
    "ints": SHORT,
    "floats": (1.0, 100.0, 5.0, 20.0),
    "mixed": (0.5, 100, 2.5, 70.0),
    "typical": (1, 1000, 100, 200),
}


@pytest.mark.parametrize("amounts", ENGINE_SETTINGS.values(), ids=ENGINE_SETTINGS)
def test_the_engine_plays_plain_ints_and_floats(varnel, randint_starts, amounts):
    actual, expected = estimate_both(varnel, randint_starts, amounts)
    assert actual[:2] == expected[:2]
    assert (actual[2], expected[2] > 0) == (0, True)
    actual, expected = simulate_both(varnel, randint_starts, amounts)
    assert actual[:2] == expected[:2]
    # A single run hands the generator over only when it has at least 16 wins to make.
    engine_plays_the_run = amounts[2] >= 16 * amounts[0]
    assert (actual[2] == 0, expected[2] > 0) == (engine_plays_the_run, True)


class Subclassed(random.Random):
    """A generator class that overrides nothing, but is not random.Random itself."""


def namespace_for_random(monkeypatch, varnel):
    monkeypatch.setattr(varnel, "random", types.SimpleNamespace(randint=random.randint))


def wrapper_for_randint(monkeypatch, varnel):
    original = random.randint
    monkeypatch.setattr(random, "randint", lambda a, b: original(a, b))


def randrange_on_the_instance(monkeypatch, varnel):
    monkeypatch.setattr(random._inst, "randrange",
                        functools.partial(random.Random.randrange, random._inst), raising=False)


def randbelow_on_the_class(monkeypatch, varnel):
    original = random.Random._randbelow
    monkeypatch.setattr(random.Random, "_randbelow", lambda self, n: original(self, n))


def getrandbits_on_the_c_class(monkeypatch, varnel):
    original = _random.Random.getrandbits
    monkeypatch.setattr(_random.Random, "getrandbits", lambda self, k: original(self, k))


def subclass_for_the_instance(monkeypatch, varnel):
    monkeypatch.setattr(random._inst, "__class__", Subclassed)


def wrapper_for_round(monkeypatch, varnel):
    monkeypatch.setattr(varnel, "round", lambda x, digits: round(x, digits), raising=False)


def wrapper_for_range(monkeypatch, varnel):
    monkeypatch.setattr(varnel, "range", lambda *bounds: range(*bounds), raising=False)


# Each a change under which the engine must leave the runs to the generic steps.
DISTURBANCES = [namespace_for_random, wrapper_for_randint, randrange_on_the_instance,
                randbelow_on_the_class, getrandbits_on_the_c_class, subclass_for_the_instance,
                wrapper_for_round, wrapper_for_range]


@pytest.mark.parametrize("disturb", DISTURBANCES, ids=lambda disturb: disturb.__name__)
def test_the_generic_steps_play_when_a_binding_changes(varnel, monkeypatch, randint_starts, disturb):
    disturb(monkeypatch, varnel)
    actual, expected = estimate_both(varnel, randint_starts, SHORT)
    assert actual == expected
    assert actual[2] > 0
    actual, expected = simulate_both(varnel, randint_starts, SHORT)
    assert actual == expected
    assert actual[2] > 0


def index_off_by_one(monkeypatch):
    monkeypatch.setattr(random, "_index", lambda value: operator.index(value) + 1)


def randrange_step_of_two(monkeypatch):
    monkeypatch.setattr(random.Random.randrange, "__defaults__", (None, 2))


def randint_code_replaced(monkeypatch):
    def randint(self, a, b):
        return self.randrange(a, b)
    monkeypatch.setattr(random.Random.randint, "__code__", randint.__code__)


# Changes inside the random module that make its randint draw otherwise.
DEEP_PATCHES = [index_off_by_one, randrange_step_of_two, randint_code_replaced]


@pytest.mark.parametrize("patch", DEEP_PATCHES, ids=lambda patch: patch.__name__)
def test_a_patched_random_module_gives_the_interpreters_answer(varnel, monkeypatch,
                                                               randint_starts, patch):
    patch(monkeypatch)
    for amounts in (SHORT, (0.5, 100, 2.5, 70.0)):
        actual, expected = estimate_both(varnel, randint_starts, amounts)
        assert actual[:2] == expected[:2]
        actual, expected = simulate_both(varnel, randint_starts, amounts)
        assert actual[:2] == expected[:2]


def test_a_rebound_simulator_is_called_for_every_run(varnel, monkeypatch, randint_starts):
    calls = []
    own = varnel.Varnel_Simulator

    def simulator(*amounts):
        calls.append(amounts)
        return own(*amounts)

    monkeypatch.setattr(varnel, "Varnel_Simulator", simulator)
    actual, expected = estimate_both(varnel, randint_starts, SHORT)
    assert actual[:2] == expected[:2]
    assert calls == [SHORT] * 10000
    # Each of those calls is a single short run, too short to hand the generator over: it
    # draws through randint just as the transcription does.
    assert actual[2] == expected[2]


# --- signals during the engine's runs ----------------------------------------------------

LONG = (1, 10000, 1000, 2000)  # about seven million spins
with_timer_signals = pytest.mark.skipif(not hasattr(signal, "setitimer"),
                                        reason="needs signal.setitimer (POSIX)")
MEDIUM = (1, 1000, 100, 200)   # about 700000 spins: one pause for signals on the way


def during_estimate(varnel, amounts, handler, seed, undo=lambda: None, attempts=6):
    """Runs an estimate with `handler` on a SIGALRM a millisecond into it, then half as
    long into it at each new attempt, as a faster machine ends the estimate sooner:
    (outcome, state when the handler ran, seeded state). An attempt counts when the handler
    ran while the engine was drawing: after a draw and, unless it raised, before the last
    draw. Any other attempt is undone and tried again. The engine's checkpoints come every
    half switch interval: a short switch interval puts several of them inside an estimate of
    a millisecond or two."""
    seen = []

    def on_alarm(signum, frame):
        seen.append(random.getstate())
        handler()

    previous = signal.signal(signal.SIGALRM, on_alarm)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        for attempt in range(attempts):
            seen.clear()
            random.seed(seed)
            seeded = random.getstate()
            signal.setitimer(signal.ITIMER_REAL, 0.001 / 2**attempt)
            try:
                result = ("returns", varnel.Varnel_Percentage(*amounts, True))
            except KeyboardInterrupt as error:
                result = ("raises", error)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
            if seen and seen[0] != seeded and (result[0] == "raises" or
                                               seen[0] != random.getstate()):
                return result, seen[0], seeded
            undo()
    finally:
        signal.signal(signal.SIGALRM, previous)
        sys.setswitchinterval(interval)
    pytest.fail("the signal never came while the engine was drawing")


@pytest.mark.heavy
@with_timer_signals
def test_a_signal_ends_a_long_estimate_with_the_draws_so_far(varnel):
    def interrupt():
        raise KeyboardInterrupt

    (kind, error), seen, seeded = during_estimate(varnel, LONG, interrupt, seed=4)
    assert kind == "raises"
    names = [entry.name for entry in traceback.extract_tb(error.__traceback__)]
    assert names[-3:] == ["Varnel.Varnel_Percentage", "on_alarm", "interrupt"]
    # Written back before the handler ran and left so: whole draws of randint(0, 36), the
    # last output consumed being a draw (its top 6 bits below 37), not a redraw.
    assert random.getstate() == seen
    consumed, last = outputs_consumed(seeded, seen)
    assert consumed > 0
    assert last >> 26 < 37


@pytest.mark.heavy
@with_timer_signals
def test_a_handler_rebinding_the_simulator_takes_effect_for_the_next_runs(varnel):
    calls = []
    own = varnel.Varnel_Simulator

    def simulator(*amounts):
        calls.append(amounts)
        return own(*amounts)

    def undo():
        varnel.Varnel_Simulator = own
        calls.clear()

    random.seed(6)
    undisturbed = varnel.Varnel_Percentage(*MEDIUM, True), random.getstate()
    try:
        result, _, _ = during_estimate(
            varnel, MEDIUM, lambda: setattr(varnel, "Varnel_Simulator", simulator), 6, undo)
    finally:
        varnel.Varnel_Simulator = own
    assert (result[1], random.getstate()) == undisturbed
    assert 0 < len(calls) < 10000


@pytest.mark.heavy
@with_timer_signals
def test_a_handler_rebinding_randint_takes_effect_inside_the_open_run(varnel):
    draws = []
    original = random.randint

    def randint(a, b):
        draws.append((a, b))
        return original(a, b)

    def undo():
        random.randint = original
        draws.clear()

    random.seed(12)
    undisturbed = varnel.Varnel_Percentage(*MEDIUM, True), random.getstate()
    try:
        result, seen, seeded = during_estimate(
            varnel, MEDIUM, lambda: setattr(random, "randint", randint), 12, undo)
    finally:
        random.randint = original
    assert (result[1], random.getstate()) == undisturbed
    assert outputs_consumed(seeded, seen)[0] > 0  # the engine drew the first part
    assert draws and set(draws) == {(0, 36)}
