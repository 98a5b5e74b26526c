"""Ctrl-C and the host's other threads during the loops that can run long without running
any bytecode: an estimate played by the engine, a betting plan of many steps without chips
or doubles, a search over many candidates that are not eligible, and a generic simulated
run whose `randint` is C code. The interpreter's own loop would run a signal handler within
a few instructions and let a waiting thread run after at most a switch interval; these
loops do the same at their checkpoints.

Another thread ticks during each call, taking the interpreter lock anew at each tick, and
sends a SIGALRM to the main thread once it has ticked inside the call, with a handler that
raises. So the call is interrupted only if it lets the other thread run, and then the
handler must run inside it, at a checkpoint of its loop. How soon both happen depends on the
machine: bench/long_loops.py measures it.
"""

import random
import signal
import traceback
import types

import pytest

from interrupted_call import interrupted_by_other_thread
from support import QuietClock, QuietWindow

pytestmark = pytest.mark.skipif(not hasattr(signal, "SIGALRM"), reason="needs SIGALRM (POSIX)")


def long_estimate(varnel, monkeypatch):
    # About 700 million spins: seconds for the engine.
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


LOOPS = {
    "estimate on the engine": ("Varnel.Varnel_Percentage", long_estimate),
    "plan of zero steps": ("Varnel.Varnel_Strategy", plan_of_zero_steps),
    "ineligible candidates": ("Varnel.Varnel_Optimal_Base_Unit", ineligible_candidates),
    "generic run, C randint": ("Varnel.Varnel_Simulator", run_on_a_c_randint),
    "generic estimate, C randint": ("Varnel.Varnel_Percentage", estimate_on_a_c_randint),
}


@pytest.mark.parametrize("entry, prepare", LOOPS.values(), ids=LOOPS)
def test_ctrl_c_and_other_threads_during_a_long_loop(varnel, monkeypatch, entry, prepare):
    call = prepare(varnel, monkeypatch)
    state = random.getstate()
    raised = interrupted_by_other_thread(call)
    random.setstate(state)
    assert raised is not None, "the call ended before the other thread could signal"
    # The handler ran inside the call, at a checkpoint of the loop (or of a simulated run
    # that the estimate called).
    names = [entry.name for entry in traceback.extract_tb(raised.__traceback__)]
    assert names[-1] == "on_alarm"
    inner = names[names.index(entry):-1]
    assert inner in ([entry], [entry, "Varnel.Varnel_Simulator"])
