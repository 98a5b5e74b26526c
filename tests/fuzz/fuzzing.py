"""What the fuzz targets share: the modules of the build named by VARNEL_BUILD_DIR (the fuzz
build, under scripts/fuzz), the recording host stand-ins, and the decoding of a fuzzer's
bytes into Python values.

Each target defines ``one_input(data)``: it decodes the bytes, calls the module, and raises
AssertionError where the module and its plain Python oracle disagree. scripts/fuzz runs the
targets under libFuzzer; tests/python/reliability/test_fuzz_inputs.py replays every committed
input through the normal build."""

import decimal
import fractions
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build"))
sys.path[:0] = [str(BUILD_DIR / "modules"), str(ROOT / "tests" / "shared"), str(ROOT)]

import atheris  # noqa: E402

from hoststubs import Dravik, sparkel  # noqa: E402

sys.modules.setdefault("Dravik", Dravik)
sys.modules.setdefault("sparkel", sparkel)


class OddNumber:
    """An object that is no number, whose comparisons and arithmetic fail, refuse, or (for
    "self") give itself back and compare false. (A comparison that always says "go on" would
    keep a run going for ever, in the transcription as in the module: no finding.)"""

    def __init__(self, how):
        self.how = how

    def __repr__(self):
        return f"OddNumber({self.how!r})"

    def _arithmetic(self, *args):
        if self.how == "raise":
            raise RuntimeError("odd number")
        return NotImplemented if self.how == "refuse" else self

    def _comparison(self, *args):
        return False if self.how == "self" else self._arithmetic()

    __lt__ = __le__ = __gt__ = __ge__ = __eq__ = __ne__ = _comparison
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = _arithmetic
    __truediv__ = __rtruediv__ = __pow__ = __rpow__ = __round__ = _arithmetic
    __hash__ = object.__hash__


class FloatSubclass(float):
    pass


class IntSubclass(int):
    pass


SPECIAL_FLOATS = [0.0, -0.0, 0.005, 0.015, 0.1, 0.29, 1e-300, 1e300, 2.0**33, 2.0**53,
                  float("inf"), float("-inf"), float("nan")]


def amount(data, small=False):
    """A value where an amount goes: mostly a number of some type, sometimes anything."""
    kind = data.ConsumeIntInRange(0, 15)
    limit = 2000 if small else 10**6
    if kind <= 4:
        return data.ConsumeIntInRange(-5, limit)
    if kind <= 8:
        return round(data.ConsumeFloatInRange(-5.0, float(limit)), data.ConsumeIntInRange(0, 4))
    if kind == 9:
        return data.PickValueInList(SPECIAL_FLOATS)
    if kind == 10:
        return decimal.Decimal(data.ConsumeIntInRange(-5, limit)) / 100
    if kind == 11:
        return fractions.Fraction(data.ConsumeIntInRange(-5, limit), data.ConsumeIntInRange(1, 8))
    if kind == 12:
        return data.PickValueInList([True, False, None, "1", b"1", [1], IntSubclass(3),
                                     FloatSubclass(2.5), 2**70, -2**70])
    if kind == 13:
        return OddNumber(data.PickValueInList(["raise", "refuse", "self"]))
    if kind == 14:
        return data.ConsumeIntInRange(-2**63, 2**63)
    return data.ConsumeFloat()


# The widest span, goal plus stop-loss in base units, that a solve of the odds module is given
# at each multiplier up to 11, where following the runs for their run length (odds() within
# its budget, run_length() at any cost) costs the most: about 50 ms at these spans under the
# sanitizers. Lower multipliers make longer runs: at a span of 1000 base units, odds() takes
# some 450 ms at 2, 200 ms at 5 and 4 ms at 11 under the sanitizers. Above 11 a solve takes a
# few milliseconds at any span up to 2e5.
RUN_LENGTH_SPANS = {2: 300, 3: 400, 4: 400, 5: 500, 6: 600, 7: 800, 8: 1000, 9: 1500,
                    10: 2000, 11: 3000}


def cheap_solve(base_unit, goal, max_loss, multiplier):
    """Whether a solve of these settings (odds(), run_length(), a candidate of
    best_base_unit()) stays within some dozens of milliseconds under the sanitizers: a span
    within RUN_LENGTH_SPANS (2e5 above 11; a multiplier the module refuses gets the
    narrowest) and a goal of at most 300 level-1 wins."""
    if not isinstance(multiplier, int):
        multiplier = 2  # refused before any solve
    span = 2e5 if multiplier > 11 else RUN_LENGTH_SPANS.get(multiplier, RUN_LENGTH_SPANS[2])
    try:
        return (goal + max_loss) / base_unit <= span and goal / base_unit <= 300
    except Exception:
        return True  # refused on its types before any solve


def outcome(call, *args, **kwargs):
    """("returns", value) or ("raises", type, text): what a call did, for comparing two."""
    try:
        return ("returns", call(*args, **kwargs))
    except Exception as error:  # any ordinary exception is an answer; a crash is not
        return ("raises", type(error), str(error))


def run(one_input):
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
