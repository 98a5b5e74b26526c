"""Another thread rebinds a name the engine relies on while a call runs, to a wrapper that
gives exactly what the original gives. Wherever in the call the rebinding lands, the answer
and the generator's state afterwards are those of the plain transcription: the engine either
keeps its slice or hands the run, as far as it got, to the generic steps.

The run is one whose first slice could be dropped; each stream path, many seeds.
"""

import builtins
import random
import threading
import time
import types

import pytest

from conftest import MEMCHECK
from oracles.simulator import simulate


def wrapped(function):
    return lambda *args, **kwargs: function(*args, **kwargs)


# name -> rebinding(varnel, monkeypatch), each to an equivalent of what was bound
REBINDINGS = {
    "round": lambda varnel, patch: patch.setattr(varnel, "round", wrapped(builtins.round),
                                                 raising=False),
    "range": lambda varnel, patch: patch.setattr(varnel, "range", wrapped(builtins.range),
                                                 raising=False),
    "Varnel.random": lambda varnel, patch: patch.setattr(
        varnel, "random", types.SimpleNamespace(randint=random.randint)),
    "random.randint": lambda varnel, patch: patch.setattr(random, "randint",
                                                          wrapped(random.randint)),
    "Varnel_Simulator": lambda varnel, patch: patch.setattr(
        varnel, "Varnel_Simulator", wrapped(varnel.Varnel_Simulator)),
}


def rebound_during(call, rebind):
    """call()'s result, with a thread that rebinds as soon as it gets the interpreter lock."""
    ready = threading.Event()

    def rebinding():
        ready.set()
        time.sleep(0)  # lets the lock go, so that the call starts first
        rebind()

    other = threading.Thread(target=rebinding)
    other.start()
    ready.wait()
    try:
        return call()
    finally:
        other.join()


# sse2: the baseline of x86-64 builds, and the portable path elsewhere.
@pytest.mark.parametrize("stream", ["fastest", "sse2"])
@pytest.mark.parametrize("name", REBINDINGS)
def test_a_run_rebound_by_another_thread_equals_the_transcription(varnel, monkeypatch, name,
                                                                  stream):
    if stream != "fastest":
        monkeypatch.setenv("VARNEL_STREAM_PATH", stream)
    settings = (1, 10**6, 10**5, 1500)
    for seed in range(4 if MEMCHECK else 40):
        random.seed(seed)
        expected = simulate(*settings, random.randint), random.getstate()
        random.seed(seed)
        with pytest.MonkeyPatch.context() as patch:
            got = rebound_during(lambda: varnel.Varnel_Simulator(*settings),
                                 lambda: REBINDINGS[name](varnel, patch))
            assert (got, random.getstate()) == expected, seed
