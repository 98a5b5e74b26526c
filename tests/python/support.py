"""Helpers that several test files share."""

import contextlib
import ctypes
import os
import subprocess
import traceback

import pytest

from conftest import BUILD_DIR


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
