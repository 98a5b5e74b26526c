"""No leaks on the paths of the module frame, the form data and the simulator: 10^5 calls of
each path leave the interpreter's count of allocated blocks flat (new objects that are never
freed) and the reference counts of the arguments and of the bound objects unchanged
(references taken on objects that already exist).

Paths that cost tens of microseconds a call (opening a file, going through the import
system, a run in the engine, which moves the generator's state in and out) run 10^4 times,
which still shows a leak of one block a call twenty times over the noise."""

import builtins
import ctypes
import gc
import importlib
import itertools
import random
import subprocess
import sys
import types
from decimal import Decimal

import pytest

from conftest import MODULE_DIR, SHARED_DIR
from support import call_from_c, expect

# block counts mean nothing under PYTHONMALLOC=malloc, and the loops are long
pytestmark = pytest.mark.heavy

CALLS = 100_000
SLOW_CALLS = 10_000
WARM_UP = 2_000
# blocks that come and go with the interpreter's own caches and free lists; a leak on a
# path shows as at least one block a call
NOISE = 500


def measure(call, watched, calls=CALLS):
    """Blocks gained, and the change of each watched object's reference count, over `calls`
    calls after a warm-up."""
    for _ in range(WARM_UP):
        call()
    gc.collect()
    counts = [sys.getrefcount(item) for item in watched]
    before = sys.getallocatedblocks()
    for _ in range(calls):
        call()
    gc.collect()
    growth = sys.getallocatedblocks() - before
    after = [sys.getrefcount(item) for item in watched]
    return growth, [now - then for now, then in zip(after, counts)]


@pytest.fixture
def files(tmp_path):
    paths = {
        "empty": tmp_path / "empty.txt",
        "form": tmp_path / "form.txt",
        "broken": tmp_path / "broken.txt",
        "missing": tmp_path / "missing.txt",
    }
    paths["empty"].write_bytes(b"")
    paths["form"].write_bytes(b'{"option_menu_ST_varnel": ["7"], "base_unit": "1"}')
    paths["broken"].write_bytes(b'{"option_menu_ST_varnel": ["7"')
    return {name: str(path) for name, path in paths.items()}


class FailingWheel:
    @staticmethod
    def randint(low, high):
        raise RuntimeError("wheel jammed")


def paths_of(module, files):
    """Each path: (what is called, objects whose reference counts it must not change, how
    many calls)."""
    # goals of one base unit keep the successful runs to a spin or a few
    floats = base_unit, balance, goal, max_loss = 1.5, 1000.25, 1.5, 200.0
    big = (10**20, 10**24, 10**20, 10**23)
    decimals = (Decimal("0.5"), Decimal("100"), Decimal("0.5"), Decimal("60"))
    text_unit = "1"
    zero = float("0.0")
    extra_key = "extra" + str(len(files))  # a str made here, not an interned constant
    form = {"option_menu_ST_varnel": ["7"]}
    simulator = module.Varnel_Simulator
    read = module.read_data_from_file
    others = itertools.cycle([getattr(module, name) for name in (
        "Varnel_Strategy", "Varnel_Percentage", "Varnel_Optimal_Base_Unit")])
    return {
        "simulator": (lambda: simulator(*floats), floats, SLOW_CALLS),
        "simulator with ints": (lambda: simulator(*big), big, CALLS),
        "simulator with decimals": (lambda: simulator(*decimals), decimals, CALLS),
        "simulator by keyword": (
            lambda: simulator(base_unit, balance, max_loss=max_loss, goal=goal), floats,
            SLOW_CALLS),
        "simulator without a first stake": (
            lambda: simulator(base_unit, balance, goal, 1.0), floats, SLOW_CALLS),
        "too few": (expect(TypeError, simulator, base_unit, balance, goal), floats, CALLS),
        "missing by keyword": (
            expect(TypeError, simulator, base_unit, balance, max_loss=1.0), floats, CALLS),
        "multiple values": (expect(TypeError, simulator, *floats, goal=goal), floats, CALLS),
        "unexpected keyword": (
            expect(TypeError, simulator, *floats, **{extra_key: goal}), (*floats, extra_key),
            CALLS),
        "key not a string": (
            expect(TypeError, call_from_c, simulator, floats, {balance: goal}), floats, CALLS),
        "base unit 0": (
            expect(ValueError, simulator, zero, balance, goal, max_loss), (zero, balance), CALLS),
        "refused type": (
            expect(TypeError, simulator, text_unit, balance, goal, max_loss),
            (text_unit, balance), CALLS),
        "other callables' argument errors": (
            lambda: expect(TypeError, next(others), *floats)(), floats, CALLS),
        "empty form file": (lambda: read(files["empty"]), (files["empty"],), CALLS),
        "missing form file": (
            expect(FileNotFoundError, read, files["missing"]), (files["missing"],), CALLS),
        "form file": (lambda: read(files["form"]), (files["form"],), SLOW_CALLS),
        "broken form file": (
            expect(ValueError, read, files["broken"]), (files["broken"],), SLOW_CALLS),
        "process_data": (
            lambda: module.process_data(form), (form, form["option_menu_ST_varnel"]), CALLS),
        "process_data without get": (
            expect(AttributeError, module.process_data, floats), (floats,), CALLS),
    }


def bound_objects(module):
    names = [name for name in vars(module) if not name.startswith("__")]
    return [module, random._inst, builtins.round, builtins.range, builtins.open,
            *(getattr(module, name) for name in names)]


def test_no_leak_on_any_path(varnel, files):
    leaks = {}
    for path, (call, arguments, calls) in paths_of(varnel, files).items():
        watched = [*arguments, *bound_objects(varnel)]
        growth, changes = measure(call, watched, calls)
        if growth >= NOISE or any(changes):
            leaks[path] = growth, [(repr(item), change)
                                   for item, change in zip(watched, changes) if change]
    assert leaks == {}


@pytest.mark.parametrize("removed, use", [
    ("random", lambda module, files: module.Varnel_Simulator(1.5, 1000.25, 3.0, 200.0)),
    ("os", lambda module, files: module.read_data_from_file(files["form"])),
], ids=["random", "os"])
def test_no_leak_when_a_bound_name_is_gone(varnel, files, removed, use):
    delattr(varnel, removed)
    growth, changes = measure(expect(NameError, use, varnel, files), bound_objects(varnel))
    assert (growth < NOISE, changes) == (True, [0] * len(changes))


def test_no_leak_when_json_is_gone_after_the_file_was_opened(varnel, files):
    del varnel.json
    call = expect(NameError, varnel.read_data_from_file, files["form"])
    growth, changes = measure(call, bound_objects(varnel), SLOW_CALLS)
    assert (growth < NOISE, changes) == (True, [0] * len(changes))


def test_no_leak_when_the_wheel_fails(varnel):
    varnel.random = FailingWheel
    call = expect(RuntimeError, varnel.Varnel_Simulator, 1.5, 1000.25, 3.0, 200.0)
    growth, changes = measure(call, bound_objects(varnel))
    assert (growth < NOISE, changes) == (True, [0] * len(changes))


def test_no_leak_in_repeated_loads(varnel, monkeypatch):
    monkeypatch.setitem(sys.modules, "Varnel", varnel)
    library = ctypes.PyDLL(varnel.__file__)
    library.PyInit_Varnel.restype = ctypes.c_void_p
    definition = library.PyInit_Varnel()
    execute = ctypes.pythonapi.PyModule_ExecDef
    execute.argtypes = [ctypes.py_object, ctypes.c_void_p]
    execute.restype = ctypes.c_int

    def load_again():
        del sys.modules["Varnel"]
        importlib.import_module("Varnel")  # the create step hands back, the exec step skips

    def fill_another():
        try:
            execute(types.ModuleType("Varnel"), definition)
        except RuntimeError:
            return
        raise AssertionError("RuntimeError expected")

    leaks = {}
    for call, calls in ((load_again, SLOW_CALLS), (fill_another, CALLS)):
        growth, changes = measure(call, [varnel.__spec__, *bound_objects(varnel)], calls)
        if growth >= NOISE or any(changes):
            leaks[call.__name__] = growth, changes
    assert leaks == {}


def test_no_leak_in_failed_loads(tmp_path):
    # A failed exec step must release its module. Loads are slow, so there are fewer of them;
    # the import system's own caches grow now and then by a few hundred blocks, so the
    # growth is taken over several windows: a leak of one block a load shows in all of them.
    code = f"""
import gc, sys, types
sys.path[:0] = [{str(MODULE_DIR)!r}, {str(SHARED_DIR)!r}]
from hoststubs import Dravik
sys.modules["Dravik"] = Dravik
sys.modules["sparkel"] = None

def fail():
    try:
        import Varnel
    except ImportError:
        return
    raise AssertionError("ImportError expected")

for _ in range(3000):
    fail()
growths = []
for window in range(3):
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(3000):
        fail()
    gc.collect()
    growths.append(sys.getallocatedblocks() - before)
alive = sum(1 for o in gc.get_objects()
            if isinstance(o, types.ModuleType) and o.__name__ == "Varnel")
print(min(growths), alive)
"""
    done = subprocess.run([sys.executable, "-I", "-c", code], capture_output=True, text=True,
                          timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    growth, alive = map(int, done.stdout.split())
    assert (growth < NOISE, alive) == (True, 0), growth
