"""No leaks on the success and error paths not covered by the leak tests of the frame, the
form data and the simulator (test_leaks.py), of the live run (test_live_run.py) and of the
installer's editing paths (test_installer_leaks.py): each path repeated leaves the count of
allocated blocks flat (no new object left behind) and the reference counts of the arguments
and of the bound objects as they were (no reference kept on an object that exists anyway).

A path that leaks leaves at least one block per call, so the counts below are chosen for
run time: 10^5 where a call is cheap, fewer where one call is expensive (each says why),
always far above the noise allowed.
"""

import contextlib
import ctypes
import errno
import gc
import io
import os
import sys
import types

import pytest

from hoststubs.Dravik import LIVE_OPERATIONS
from support import expect

# block counts mean nothing under PYTHONMALLOC=malloc, and the loops are long
pytestmark = pytest.mark.heavy

NOISE = 100


def allowed(calls):
    """Growth taken for noise: below one block for each call of a half."""
    return min(NOISE, calls // 4)


class Fault(Exception):
    pass


def growth(call, calls, watched=()):
    """Blocks left behind by `calls` calls after a warm-up, and the objects whose reference
    counts changed. The calls run in two halves and the smaller growth counts: a leak grows
    in both, while the interpreter's caches and free lists settle after a while."""
    for _ in range(max(20, calls // 10)):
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
    assert blocks < allowed(2000)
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


# A failure to give the temporary file the file's mode, or to put it in the file's place,
# sends the text in place; the others end the call with the error.
WRITE_BACK_FAULTS = {
    "stat fails": (dict(stat=errno.EIO), OSError),
    "chmod fails": (dict(chmod=errno.EPERM), None),
    "replace fails": (dict(replace=errno.EXDEV), None),
    "replace and unlink fail": (dict(replace=errno.EXDEV, unlink=errno.ENOENT), OSError),
}


@pytest.mark.parametrize("failures, error", WRITE_BACK_FAULTS.values(), ids=WRITE_BACK_FAULTS)
def test_installer_write_back_failures(installer, monkeypatch, tmp_path, failures, error):
    # Each call reads, writes a temporary file and removes it: 2000 calls per path.
    path = str(tmp_path / "host.txt")
    with open(path, "w") as file:
        file.write("A\nB\nC\nD\nE\n")
    monkeypatch.setattr(installer, "os", failing_os(**failures))
    markers = ["B", "N"]  # where the text goes in place, the file keeps its length
    code, anchor = "\nN\n", "C"

    def both_kinds():
        installer.add_code_after_line(path, code, anchor)
        if error is None:
            installer.delete_blocks_from_js_file(path, markers)
            return
        try:
            installer.delete_blocks_from_js_file(path, markers)
        except error:
            return
        raise AssertionError(f"{error.__name__} expected")

    with contextlib.redirect_stdout(io.StringIO()):
        blocks, changed = growth(both_kinds, 2000,
                                 [path, markers, code, anchor, *bound_objects(installer)])
    assert blocks < allowed(2000)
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
    assert blocks < allowed(20_000)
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
    module_spec = installer.__spec__

    def refused_import():
        # a new module object every time, refused by the exec step: nothing is edited
        module = create(definition, module_spec, 1013)
        assert module is not installer
        try:
            execute(module, definition)
        except RuntimeError:
            return
        raise AssertionError("RuntimeError expected")

    blocks, changed = growth(refused_import, 100_000, [module_spec, *bound_objects(installer)])
    assert blocks < allowed(100_000)
    assert changed == []


# --- Varnel_Percentage and Varnel_Optimal_Base_Unit ------------------------------------------

class Sink:
    """A standard output that keeps nothing."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


class RefusingOutput(Sink):
    def write(self, text):
        raise Fault("no output")


class RefusingTruth:
    def __bool__(self):
        raise Fault("no truth")


class RefusingEquality:
    def __eq__(self, other):
        raise Fault("no equality")

    __hash__ = object.__hash__


class RefusingOrder(float):
    def __le__(self, other):
        raise Fault("no order")


def failing_at(call_number, answer="yes"):
    """A simulator that answers `answer` and raises at its call_number-th call of an
    estimate (counted afresh from 0 after each raise)."""
    calls = [0]

    def simulator(*args):
        calls[0] += 1
        if calls[0] == call_number:
            calls[0] = 0
            raise Fault(f"call {call_number}")
        return answer
    return simulator


def alternating():
    answers = ["yes", "no", "no"]
    turn = [0]

    def simulator(*args):
        turn[0] = (turn[0] + 1) % 3
        return answers[turn[0]]
    return simulator


@pytest.fixture
def quiet_output(monkeypatch):
    monkeypatch.setattr(sys, "stdout", Sink())


def estimate_paths(module):
    """Each path of an estimate: (call, calls, what to bind on the module first). One call
    plays 10000 runs, so the paths that play them all are repeated fewer times."""
    estimate = module.Varnel_Percentage
    floats = (1.5, 1000.25, 3.0, 200.0)
    no_first_stake = (1.5, 1000.25, 3.0, 10.0)  # 16.5 does not fit above the floor
    decimals = tuple(__import__("decimal").Decimal(text) for text in ("1", "100", "0", "50"))
    removed = object()
    return {
        "engine runs": (lambda: estimate(*floats, True), 300, {}),
        "engine, no stake fits, the wait line": (lambda: estimate(*no_first_stake, 0), 20_000,
                                                 {}),
        "generic runs that end at once": (lambda: estimate(*decimals, True), 30, {}),
        "a bound simulator of the host's": (lambda: estimate(*floats, True), 60,
                                            {"Varnel_Simulator": alternating()}),
        "argument errors": (lambda: [expect(TypeError, estimate, *floats)(),
                                     expect(TypeError, estimate, *floats, True, quiet=1)()],
                            100_000, {}),
        "quiet refusing its truth": (expect(Fault, estimate, *floats, RefusingTruth()),
                                     100_000, {}),
        "print failing": (expect(Fault, estimate, *floats, False), 100_000,
                          {"print": lambda *args: RefusingOutput().write("")}),
        "the first run failing": (expect(TypeError, estimate, "1", 1000, 3, 200, True),
                                  100_000, {}),
        "the 5000th run failing": (expect(Fault, estimate, *floats, True), 100,
                                   {"Varnel_Simulator": failing_at(5000)}),
        "no simulator bound": (expect(NameError, estimate, *floats, True), 100_000,
                               {"Varnel_Simulator": removed}),
        "no random bound": (expect(NameError, estimate, *floats, True), 100_000,
                            {"random": removed}),
        "an answer refusing equality": (expect(Fault, estimate, *floats, True), 100_000,
                                        {"Varnel_Simulator": lambda *args: RefusingEquality()}),
    }, removed


@pytest.mark.parametrize("path", list(estimate_paths(types.SimpleNamespace(
    Varnel_Percentage=None))[0]))
def test_estimate_paths(varnel, quiet_output, path):
    paths, removed = estimate_paths(varnel)
    call, calls, bindings = paths[path]
    for name, value in bindings.items():
        if value is removed:
            delattr(varnel, name)  # the fixture puts it back
        else:
            setattr(varnel, name, value)
    blocks, changed = growth(call, calls, bound_objects(varnel))
    assert blocks < allowed(calls)
    assert changed == []


def search_paths(module):
    """Each path of a search: (call, calls, what to bind on the module first, host answer)."""
    search = module.Varnel_Optimal_Base_Unit
    settings = ("Casino", "Table", "EUR", 1000.0, 3.0, 10.0)
    removed = object()
    quick = {"Varnel_Percentage": lambda base_unit, *args: float(base_unit)}
    candidates = [0.5, 2000, 0, 2, 1]
    return {
        "estimates of the host's estimator": (lambda: search(*settings), 100_000, quick,
                                              candidates),
        "estimates of the engine, no stake fits": (lambda: search(*settings), 300, {},
                                                   candidates),
        "a tuple of candidates": (lambda: search(*settings), 100_000, quick, (1, 2.5)),
        "argument errors": (lambda: [expect(TypeError, search, *settings[:5])(),
                                     expect(TypeError, search, *settings, goal=3)()],
                            100_000, {}, candidates),
        "print failing": (expect(Fault, search, *settings), 100_000,
                          {"print": lambda *args: RefusingOutput().write("")}, candidates),
        "the host failing": (expect(Fault, search, *settings), 100_000, quick, Fault),
        "no candidates": (expect(ValueError, search, *settings), 100_000, quick, []),
        "candidates that cannot be indexed": (expect(TypeError, search, *settings), 100_000,
                                              quick, {1, 2}),
        "a candidate refusing comparison": (expect(Fault, search, *settings), 100_000, quick,
                                            [1, RefusingOrder(2.0)]),
        "a candidate that is not a number": (expect(TypeError, search, *settings), 100_000,
                                             quick, [1, "2"]),
        "an estimate failing": (expect(Fault, search, *settings), 100_000,
                                {"Varnel_Percentage": failing_at(2, 50.0)}, [1, 2]),
        "no estimator bound": (expect(NameError, search, *settings), 100_000,
                               {"Varnel_Percentage": removed}, candidates),
        "no host bound": (expect(NameError, search, *settings), 100_000,
                          {"Dravik": removed}, candidates),
    }, removed


@pytest.mark.parametrize("path", list(search_paths(types.SimpleNamespace(
    Varnel_Optimal_Base_Unit=None))[0]))
def test_search_paths(varnel, quiet_output, path):
    paths, removed = search_paths(varnel)
    call, calls, bindings, candidates = paths[path]

    def get_base_units(casino, table, currency):
        if candidates is Fault:
            raise Fault("no candidates")  # a new one each time: a raised error keeps its trace
        return candidates
    varnel.Dravik = types.SimpleNamespace(get_base_units=get_base_units)
    for name, value in bindings.items():
        if value is removed:
            delattr(varnel, name)
        else:
            setattr(varnel, name, value)
    watched = bound_objects(varnel)
    if candidates is not Fault:
        watched += [candidates, *candidates]
    blocks, changed = growth(call, calls, watched)
    assert blocks < allowed(calls)
    assert changed == []
