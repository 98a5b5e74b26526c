"""No leaks on the success and error paths not covered by the leak tests of the frame, the
form data and the simulator (test_leaks.py), of the live run (test_live_run.py) and of the
installer's editing paths (test_installer_leaks.py): each path repeated leaves the count of
allocated blocks flat (no new object left behind) and the reference counts of the arguments
and of the bound objects as they were (no reference kept on an object that exists anyway).

A path that leaks leaves at least one block per call, so the counts below are chosen for
run time: 10^5 where a call is cheap, fewer where one call is expensive (each says why),
always far above the noise allowed.
"""

import builtins
import contextlib
import ctypes
import errno
import gc
import io
import os
import sys
import types

import pytest

# block counts mean nothing under PYTHONMALLOC=malloc, and the loops are long
pytestmark = pytest.mark.heavy

NOISE = 100


class Fault(Exception):
    pass


def expect(error, function, *args, **kwargs):
    def call():
        try:
            function(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{error.__name__} expected")
    return call


def growth(call, calls, watched=()):
    """Blocks left behind by `calls` calls after a warm-up, and the objects whose reference
    counts changed. The calls run in two halves and the smaller growth counts: a leak grows
    in both, while the interpreter's caches and free lists settle after a while."""
    for _ in range(max(100, calls // 10)):
        call()
    gc.collect()
    counts = [sys.getrefcount(item) for item in watched]
    grown = []
    for _ in range(2):
        before = sys.getallocatedblocks()
        for _ in range(calls // 2):
            call()
        gc.collect()
        grown.append(sys.getallocatedblocks() - before)
    after = [sys.getrefcount(item) for item in watched]
    return min(grown), [item for item, old, new in zip(watched, counts, after) if old != new]


def bound_objects(module):
    return [module, *(value for name, value in vars(module).items()
                      if not name.startswith("__"))]


# --- Live runs ending at a host fault --------------------------------------------------------

LIVE_OPERATIONS = (
    "is_light", "mute", "speak_message", "max_bets", "can_I_bet", "click_at_repeat",
    "optimize_bet_placement", "find_best_combination", "click_at_base_unit", "click_on_triple",
    "click_at_double", "bet_time_closed", "result_check", "format_time", "save_balance",
    "save_data", "send_email",
)


class QuietTable:
    """A host that answers like a busy table and raises at the first call of one operation;
    it keeps nothing of what it is given."""

    def __init__(self, failing):
        self.failing = failing
        self.calls = {}

    def operations(self):
        answers = dict(is_light=[True, False], max_bets=[(1, 500, 10**6)], can_I_bet=[True],
                       bet_time_closed=[True],
                       optimize_bet_placement=["Old way", "plan", ([1, 0.5], [0, 1])],
                       find_best_combination=[{1: 1}], result_check=[0, 7, 8, 9],
                       format_time=["0:00:07"])

        def operation(name):
            script = answers.get(name, [None])

            def call(*args, **kwargs):
                index = self.calls.get(name, 0)
                self.calls[name] = index + 1
                if name == self.failing:
                    raise Fault(name)
                return script[min(index, len(script) - 1)]
            return call
        return types.SimpleNamespace(**{name: operation(name) for name in LIVE_OPERATIONS})


class QuietWindow:
    failing = None

    def __init__(self, *args):
        if QuietWindow.failing == "Sparkel":
            raise Fault("Sparkel")

    def _method(name):
        def method(self, *args):
            if QuietWindow.failing == name:
                raise Fault(name)
        return method

    update_graph = _method("update_graph")
    keep_alive = _method("keep_alive")
    run = _method("run")
    del _method


class QuietClock:
    failing = None

    def time(self):
        if QuietClock.failing == "time":
            raise Fault("time")
        return 1_700_000_000.0

    def sleep(self, seconds):
        if QuietClock.failing == "sleep":
            raise Fault("sleep")


FAULTS = [*LIVE_OPERATIONS, "Sparkel", "update_graph", "keep_alive", "run", "time", "sleep"]
LIVE_ARGUMENTS = dict(casino="Casino", table="Table", currency="EUR", base_unit=1.5,
                      initial_balance=1000.0, goal=2, max_loss=500.0, number=7,
                      to_addr="player@example.org", version="v9", liveStats=True)


@pytest.mark.parametrize("failing", FAULTS)
def test_live_runs_ending_at_a_fault(varnel, monkeypatch, failing):
    # One run is a few hundred calls into Python stand-ins, so 2000 runs per fault.
    monkeypatch.setattr(varnel, "sparkel", types.SimpleNamespace(Sparkel=QuietWindow))
    monkeypatch.setattr(varnel, "time", QuietClock())
    monkeypatch.setattr(QuietWindow, "failing", failing)
    monkeypatch.setattr(QuietClock, "failing", failing)
    arguments = dict(LIVE_ARGUMENTS)

    def one_run():
        varnel.Dravik = QuietTable(failing).operations()  # the fixture puts Dravik back
        try:
            varnel.Varnel_Strategy(**arguments)
        except Fault:
            return
        raise AssertionError("the fault did not end the run")

    blocks, changed = growth(one_run, 2000, [*arguments.values(), *bound_objects(varnel)])
    assert blocks < NOISE
    assert changed == []


# --- The installer: write-back failures and the load guards ----------------------------------

def failing_os(**failures):
    """The os module, with some of its functions raising an OSError that names a file."""
    def raising(name, code):
        def function(*args, **kwargs):
            raise OSError(code, os.strerror(code), f"/nonexistent/{name}")
        return function
    return types.SimpleNamespace(**{**vars(os), **{name: raising(name, code)
                                                   for name, code in failures.items()}})


WRITE_BACK_FAULTS = {
    "stat fails": dict(stat=errno.EIO),
    "chmod fails": dict(chmod=errno.EPERM),
    "replace fails": dict(replace=errno.EXDEV),
    "replace and unlink fail": dict(replace=errno.EXDEV, unlink=errno.ENOENT),
}


@pytest.mark.parametrize("failures", WRITE_BACK_FAULTS.values(), ids=WRITE_BACK_FAULTS)
def test_installer_write_back_failures(installer, monkeypatch, tmp_path, failures):
    # Each call reads, writes a temporary file and removes it: 2000 calls per path.
    path = str(tmp_path / "host.txt")
    with open(path, "w") as file:
        file.write("A\nB\nC\nD\nE\n")
    monkeypatch.setattr(installer, "os", failing_os(**failures))
    markers = ["B"]
    code, anchor = "\nN\n", "C"

    def both_kinds():
        installer.add_code_after_line(path, code, anchor)
        try:
            installer.delete_blocks_from_js_file(path, markers)
        except OSError:
            return
        raise AssertionError("OSError expected")

    with contextlib.redirect_stdout(io.StringIO()):
        blocks, changed = growth(both_kinds, 2000,
                                 [path, markers, code, anchor, *bound_objects(installer)])
    assert blocks < NOISE
    assert changed == []
    assert sorted(os.listdir(tmp_path)) == ["host.txt"] or "unlink" in failures


def test_installer_argument_errors(installer):
    callables = [getattr(installer, name) for name in (
        "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
        "delete_blocks_from_html_file", "delete_blocks_from_js_file")]
    path = "host.txt"
    unexpected = "unexpected" + str(len(callables))  # a str made here, not a constant

    def wrong_calls():
        for function in callables:
            expect(TypeError, function)()
            expect(TypeError, function, path, path, path, path)()
            expect(TypeError, function, path, **{unexpected: path})()
            expect(TypeError, function, path, file_path=path)()

    blocks, changed = growth(wrong_calls, 20_000, [path, unexpected, *callables])
    assert blocks < NOISE
    assert changed == []


def test_installer_load_guards(installer):
    library = ctypes.PyDLL(installer.__file__)
    library.PyInit_Add_strategy_Varnel.restype = ctypes.c_void_p
    definition = library.PyInit_Add_strategy_Varnel()
    execute = ctypes.pythonapi.PyModule_ExecDef
    execute.argtypes = [ctypes.py_object, ctypes.c_void_p]
    execute.restype = ctypes.c_int
    create = ctypes.pythonapi.PyModule_FromDefAndSpec2
    create.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]
    create.restype = ctypes.py_object
    spec = installer.__spec__

    def refused_import():
        # a new module object every time, refused by the exec step: nothing is edited
        module = create(definition, spec, 1013)
        assert module is not installer
        try:
            execute(module, definition)
        except RuntimeError:
            return
        raise AssertionError("RuntimeError expected")

    blocks, changed = growth(refused_import, 100_000, [spec, *bound_objects(installer)])
    assert blocks < NOISE
    assert changed == []
