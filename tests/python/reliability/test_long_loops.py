"""Ctrl-C and the host's other threads during the loops that can run long without running
any bytecode: an estimate played by the engine, a betting plan of many steps without chips
or doubles, a search over many candidates that are not eligible, and a generic simulated
run whose `randint` is C code. The interpreter's own loop would run a signal handler within
a few instructions and let a waiting thread run after at most a switch interval; these
loops do the same at their checkpoints.

A SIGALRM is due a little into each call, with a handler that raises; meanwhile a thread
ticks every 5 ms. The handler must run inside the call, soon after the signal, and the
ticking thread must never wait long: its longest gap between two ticks (or a tick and the
call's start or interrupt) is bounded per loop. The memory checks run each loop to its interrupt but
leave the timings out.
"""

import random
import signal
import traceback
import types

import pytest

from conftest import MEMCHECK
from interrupted_call import interrupted
from support import QuietClock, QuietWindow

pytestmark = pytest.mark.skipif(not hasattr(signal, "setitimer"),
                                reason="needs signal.setitimer (POSIX)")

LONGEST_LATENCY = 0.02    # from the signal to its handler


def long_estimate(varnel, monkeypatch):
    # About 700 million spins: three seconds for the engine.
    return lambda: varnel.Varnel_Percentage(1, 1000000, 100000, 200000, True)


def plan_of_zero_steps(varnel, monkeypatch):
    # A plan of 50 million steps without a chip or a double: a few seconds of indexing.
    zeros = bytes(50_000_000)
    answers = dict(is_light=False, can_I_bet=True, max_bets=(1, 500, 10**6))
    script = iter(["Not the old way", (zeros, zeros)])

    def operation(name):
        def call(*args):
            return next(script) if name == "optimize_bet_placement" else answers.get(name)
        return call
    names = ["is_light", "mute", "speak_message", "max_bets", "can_I_bet", "click_at_repeat",
             "optimize_bet_placement", "find_best_combination", "click_at_base_unit",
             "click_on_triple", "click_at_double", "bet_time_closed", "result_check",
             "format_time", "save_balance", "save_data", "send_email"]
    monkeypatch.setattr(varnel, "Dravik",
                        types.SimpleNamespace(**{name: operation(name) for name in names}))
    monkeypatch.setattr(varnel, "sparkel", types.SimpleNamespace(Sparkel=QuietWindow))
    monkeypatch.setattr(varnel, "time", QuietClock())
    return lambda: varnel.Varnel_Strategy("Casino", "Table", "EUR", 1, 1000, 10, 500, 7,
                                          "player@example.org", "v9", False)


def ineligible_candidates(varnel, monkeypatch):
    # 30 million candidates above the goal, none estimated: a few seconds of comparisons.
    candidates = range(10**9, 10**9 + 30_000_000)
    monkeypatch.setattr(varnel, "Dravik",
                        types.SimpleNamespace(get_base_units=lambda *args: candidates))
    monkeypatch.setattr(varnel, "print", lambda *args: None, raising=False)
    return lambda: varnel.Varnel_Optimal_Base_Unit("Casino", "Table", "EUR", 1000, 10, 200)


def run_on_a_c_randint(varnel, monkeypatch):
    # max(0, 36) wins every spin: three million spins of generic steps to the goal.
    monkeypatch.setattr(varnel, "random", types.SimpleNamespace(randint=max))
    return lambda: varnel.Varnel_Simulator(1, 1000, 3_000_000, 200)


def estimate_on_a_c_randint(varnel, monkeypatch):
    # Runs of a thousand winning spins, ten thousand of them: seconds of generic steps.
    monkeypatch.setattr(varnel, "random", types.SimpleNamespace(randint=max))
    return lambda: varnel.Varnel_Percentage(1, 1000, 1000, 200, True)


# The engine holds the lock for the first three switch intervals of a call (a short call ends
# before a busy thread would give it back), then plays its slices without it, so other
# threads run at once; the other loops hand the lock over at their checkpoints, in a pause a
# thread must wake up for, which a busy machine can delay (the eval loop itself gives 10 to
# 15 ms here).
LOOPS = {
    "estimate on the engine": ("Varnel.Varnel_Percentage", long_estimate, 0.020),
    "plan of zero steps": ("Varnel.Varnel_Strategy", plan_of_zero_steps, 0.015),
    "ineligible candidates": ("Varnel.Varnel_Optimal_Base_Unit", ineligible_candidates, 0.015),
    "generic run, C randint": ("Varnel.Varnel_Simulator", run_on_a_c_randint, 0.015),
    "generic estimate, C randint": ("Varnel.Varnel_Percentage", estimate_on_a_c_randint,
                                    0.015),
}


@pytest.mark.parametrize("entry, prepare, longest_gap", LOOPS.values(), ids=LOOPS)
def test_ctrl_c_and_other_threads_during_a_long_loop(varnel, monkeypatch, entry, prepare,
                                                    longest_gap):
    call = prepare(varnel, monkeypatch)
    state = random.getstate()
    attempts = []
    for _ in range(1 if MEMCHECK else 3):  # a busy machine may delay one attempt
        raised, latency, gaps = interrupted(call)
        assert raised is not None, "the call ended before the signal"
        names = [entry.name for entry in traceback.extract_tb(raised.__traceback__)]
        gap = max(gaps)
        # The handler ran inside the call, at a checkpoint of the loop (or of a simulated run
        # that the estimate called).
        assert names[-1] == "on_alarm"
        inner = names[names.index(entry):-1]
        assert inner in ([entry], [entry, "Varnel.Varnel_Simulator"])
        attempts.append((latency, gap))
        if latency <= LONGEST_LATENCY and gap <= longest_gap:
            break
    random.setstate(state)
    if not MEMCHECK:
        assert min(latency for latency, _ in attempts) <= LONGEST_LATENCY, attempts
        assert min(gap for _, gap in attempts) <= longest_gap, attempts
