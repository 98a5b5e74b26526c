"""Every allocation of a call failing in turn: the interpreter's allocator is made to fail
at its k-th request during the call (for each k up to past the call's last allocation), and
the call must then raise the MemoryError (or the interpreter's own error for it), or end
exactly as it ends without the fault, never crash and never return a wrong answer. An
installer edit must leave its file either as it was or completely edited, and no temporary
file behind.

A live run must in addition have made a beginning of the unfaulted run's host calls and
nothing else. Its host answers its chip mapping's items() with a list: the interpreter
itself (3.12.1) crashes when a dict's items iterator gets its own memory and then fails to
get its result pair.
"""

import decimal
import os
import random
import sys
import traceback
import types

import pytest

from conftest import MEMCHECK
from hoststubs.Dravik import LIVE_OPERATIONS
from support import QuietClock, QuietWindow

_testcapi = pytest.importorskip("_testcapi")

# Past the last allocation of each call below (the estimates hand the generator's state of
# 625 ints to the engine and back).
ALLOCATIONS = 300 if MEMCHECK else 1400
# The interpreter's own reports of an allocation that failed: the io module's when it makes
# a lock, and the one of 3.12.1 when it cannot make the frame of a Python function, which
# comes before any callable of ours runs (so with no traceback entry of ours).
IO_REPORT = (RuntimeError, "can't allocate read lock")
FRAME_REPORT = (SystemError, "error return without exception set")
HOST_TEXT = "A\nB\nC\nD\n"


def failing_at(allocation, call):
    """call() with the allocation-th allocation after this point failing."""
    _testcapi.set_nomemory(allocation, allocation + 1)
    try:
        return call()
    finally:
        _testcapi.remove_mem_hooks()


def ending(call):
    try:
        return ("returns", repr(call()), random.getstate())
    except Exception as error:
        return ("raises", type(error), str(error))


def caused_by_memory(error):
    while error is not None:
        if isinstance(error, MemoryError):
            return True
        error = error.__context__
    return False


def reported_by_the_interpreter(error):
    report = (type(error), str(error))
    entries = [entry.name for entry in traceback.extract_tb(error.__traceback__)]
    ours = any(name.startswith(("Varnel.", "Add_strategy_Varnel.")) for name in entries)
    return report == IO_REPORT or (report == FRAME_REPORT and not ours)


class Sink:
    def write(self, text):
        return len(text)

    def flush(self):
        pass


@pytest.fixture
def calls(varnel, installer, monkeypatch, tmp_path):
    form = tmp_path / "form_data.txt"
    form.write_text('{"option_menu_ST_varnel": ["7"]}')
    host = tmp_path / "host.txt"
    monkeypatch.setattr(sys, "stdout", Sink())
    varnel.Dravik = types.SimpleNamespace(get_base_units=lambda *args: [1, 2000, 0.5])
    return {
        "simulator, generic steps": lambda: varnel.Varnel_Simulator(1, 1000, 10, 200),
        "simulator, engine": lambda: varnel.Varnel_Simulator(0.5, 1000.5, 20.0, 200.0),
        "simulator, Decimal": lambda: varnel.Varnel_Simulator(decimal.Decimal(1), 1000, 3, 200),
        "simulator, argument error": lambda: varnel.Varnel_Simulator(1, 2, 3, x=4),
        "estimate": lambda: varnel.Varnel_Percentage(1.5, 1000, 3, 200, True),
        "search": lambda: varnel.Varnel_Optimal_Base_Unit("Casino", "Table", "EUR", 1000, 3, 5),
        "read_data_from_file": lambda: varnel.read_data_from_file(str(form)),
        "process_data": lambda: varnel.process_data({"option_menu_ST_varnel": ["7"]}),
        "insertion": lambda: installer.add_code_after_line(str(host), "\nNEW\n", "B"),
        "removal": lambda: installer.delete_blocks_from_js_file(str(host), ["A", "B"]),
    }, host


EDITED = {"insertion": "A\nB\nNEW\nC\nD\n", "removal": "C\nD\n"}


@pytest.mark.parametrize("name", ["simulator, generic steps", "simulator, engine",
                                  "simulator, Decimal", "simulator, argument error", "estimate",
                                  "search", "read_data_from_file", "process_data", "insertion",
                                  "removal"])
def test_each_allocation_failing(calls, name):
    table, host = calls
    call = table[name]
    host.write_text(HOST_TEXT)
    random.seed(1)
    unfaulted = ending(call)
    wrong = []
    for allocation in range(1, ALLOCATIONS):
        host.write_text(HOST_TEXT)
        random.seed(1)
        try:
            result = ("returns", repr(failing_at(allocation, call)), random.getstate())
        except Exception as error:
            result = ("raises", type(error), str(error))
            if caused_by_memory(error) or reported_by_the_interpreter(error):
                result = unfaulted
        if result != unfaulted:
            wrong.append((allocation, result))
        if name in EDITED:
            assert host.read_text() in (HOST_TEXT, EDITED[name]), allocation
            assert sorted(os.listdir(host.parent)) == ["form_data.txt", "host.txt"], allocation
    assert wrong == []


class Chips:
    def items(self):
        return [(1, 1), (0.5, 0)]


def logging_host(log):
    answers = dict(is_light=[True, False], max_bets=[(1, 500, 10**6)], can_I_bet=[True],
                   bet_time_closed=[True],
                   optimize_bet_placement=["Old way", "plan", ([1, 0.5], [0, 1]), "Old way"],
                   find_best_combination=[Chips()], result_check=[0, 7, 8, 9],
                   format_time=["0:00:07"])
    counts = {}

    def operation(name):
        def call(*args, **kwargs):
            log.append(name)
            index = counts.get(name, 0)
            counts[name] = index + 1
            script = answers.get(name, [None])
            return script[min(index, len(script) - 1)]
        return call
    return types.SimpleNamespace(**{name: operation(name) for name in LIVE_OPERATIONS})


def test_each_allocation_of_a_live_run_failing(varnel):
    varnel.sparkel = types.SimpleNamespace(Sparkel=QuietWindow)
    varnel.time = QuietClock()

    def play(allocation=None):
        log = []
        varnel.Dravik = logging_host(log)

        def call():
            return varnel.Varnel_Strategy("Casino", "Table", "EUR", 1, 1000, 3, 200, 5,
                                          "player@example.org", "v9", True)
        try:
            returned = call() if allocation is None else failing_at(allocation, call)
        except Exception as error:
            assert caused_by_memory(error) or reported_by_the_interpreter(error), allocation
            return "failed", log
        assert returned is None
        return "returned", log

    _, unfaulted = play()
    for allocation in range(1, 3 * ALLOCATIONS):
        ended, log = play(allocation)
        assert log == unfaulted[:len(log)], allocation
        assert ended == "failed" or log == unfaulted, allocation
