"""Helpers that several test files share."""

import contextlib
import ctypes
import gc
import importlib.util
import os
import pathlib
import random
import subprocess
import sys
import sysconfig
import traceback

import pytest

from conftest import BUILD_DIR, INSTALLED, ROOT

TOOL = (pathlib.Path(sysconfig.get_path("scripts")) if INSTALLED else BUILD_DIR) / \
    ("varnel-odds.exe" if os.name == "nt" else "varnel-odds")
DEMO = ROOT / "simhost" / "demo.py"


def load_simhost_module(name):
    """simhost's Dravik or sparkel as a fresh module of that name, out of sys.modules, where
    the recording stand-ins of the other tests stay."""
    module_spec = importlib.util.spec_from_file_location(name, ROOT / "simhost" / f"{name}.py")
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def run_tool(*arguments):
    """varnel-odds with `arguments`, its output captured."""
    return subprocess.run([str(TOOL), *map(str, arguments)], capture_output=True, text=True,
                          check=False)


def run_demo(data_dir, *options, build_dir=BUILD_DIR):
    """The demo program on `data_dir`, its output captured."""
    return subprocess.run([sys.executable, str(DEMO), "--build-dir", str(build_dir),
                           "--data-dir", str(data_dir), *options],
                          capture_output=True, text=True, timeout=600)


def printed_path(lines, label):
    """The path that the demo printed after `label`."""
    (line,) = [line for line in lines if line.startswith(label)]
    return pathlib.Path(line[len(label):].split(" (run ")[0].strip())


def built_sender_address():
    """The VARNEL_SENDER_ADDRESS the module under test was built with."""
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("VARNEL_SENDER_ADDRESS:"):
            return line.partition("=")[2]
    raise LookupError("VARNEL_SENDER_ADDRESS is not in the build's CMake cache")


def entry_names(error):
    """The function names of an exception's traceback entries, outermost first."""
    return [entry.name for entry in traceback.extract_tb(error.__traceback__)]


def outcome_and_error(call):
    """(("returns", type, value) or ("raises", type, text), the exception or None)."""
    try:
        result = call()
    except Exception as error:
        return ("raises", type(error), str(error)), error
    return ("returns", type(result), result), None


def outcome(call):
    """("returns", type, value) or ("raises", type, text)."""
    return outcome_and_error(call)[0]


def entry_of_the_call(error):
    """The traceback entry below outcome_and_error() and the lambda: the callable's own."""
    return entry_names(error)[2]


def expect(error, function, *args, **kwargs):
    """A call of `function` that must raise `error`."""
    def call():
        try:
            function(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{error.__name__} expected")
    return call


def call_from_c(function, args, kwargs):
    """PyObject_Call itself: the only way to pass keywords that are not strings."""
    call = ctypes.pythonapi.PyObject_Call
    call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
    call.restype = ctypes.py_object
    return call(function, args, kwargs)


@contextlib.contextmanager
def unwritable(path):
    """Makes `path` (a file or a folder) refuse writing: by its mode for an ordinary user, by
    the immutable attribute for root, who ignores modes."""
    if os.geteuid() != 0:
        mode = path.stat().st_mode
        path.chmod(mode & ~0o222)
        try:
            yield
        finally:
            path.chmod(mode)
        return
    made = subprocess.run(["chattr", "+i", str(path)], capture_output=True)
    if made.returncode != 0:
        pytest.skip("root and no immutable attribute here: nothing refuses writing")
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", str(path)], check=True)


class QuietWindow:
    """A statistics window that draws nothing."""

    def __init__(self, *args):
        pass

    def update_graph(self, *args):
        pass

    def keep_alive(self):
        pass

    def run(self):
        pass


class QuietClock:
    """A clock bound as `Varnel.time` that stands still and never sleeps."""

    def time(self):
        return 0.0

    def sleep(self, seconds):
        pass


class Perishables:
    """Fresh argument values that note their own end in `freed`, so that a test can see a
    value freed while a call still uses it. Numbers are instances of subclasses of their
    type; `token(name)` is an opaque object."""

    def __init__(self):
        self.freed = []
        self._classes = {}

    def _kind(self, base):
        if base not in self._classes:
            freed = self.freed
            self._classes[base] = type(f"Perishable{base.__name__.capitalize()}", (base,), {
                "__del__": lambda value: freed.append(value.name),
                "__repr__": (lambda value: value.name) if base is object
                else (lambda value: f"{value.name}={base.__repr__(value)}"),
            })
        return self._classes[base]

    def number(self, name, value):
        perishable = self._kind(type(value))(value)
        perishable.name = name
        return perishable

    def token(self, name):
        perishable = self._kind(object)()
        perishable.name = name
        return perishable


def empty_the_dicts_holding(value):
    """Empties every dict that holds `value`, as Python code can reach a call's keyword dict
    (the interpreter builds it for f(**d)) through gc.get_referrers."""
    for referrer in gc.get_referrers(value):
        if isinstance(referrer, dict):
            referrer.clear()


class KeyDeletingOnCompare(str):
    """A key equal to a parameter's name, hashed as it is, whose comparison deletes another
    entry of the dict it stands in."""

    def __new__(cls, text, doomed):
        key = super().__new__(cls, text)
        key.doomed = doomed
        return key

    __hash__ = str.__hash__

    def __eq__(self, other):
        if self.doomed is not None:
            for holder in gc.get_referrers(self):
                if isinstance(holder, dict):
                    holder.pop(self.doomed, None)
            self.doomed = None
        return str.__eq__(self, other)


def outputs_consumed(start, end):
    """How many 32-bit outputs lie between two states of the generator, and the last one."""
    generator = random.Random()
    generator.setstate(start)
    blocks = 0
    while generator.getstate()[1][:624] != end[1][:624]:
        generator.getrandbits(32 * 624)  # one refill's worth
        blocks += 1
        assert blocks < 100_000
    index = end[1][624]
    generator.setstate((end[0], end[1][:624] + (index - 1,), end[2]))
    last = generator.getrandbits(32)
    return (blocks - 1) * 624 + index, last
