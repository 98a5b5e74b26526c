"""The engine's round(x, 2) against the interpreter's own, bit for bit, on more than ten
million doubles: every kind of bit pattern, money amounts, the doubles next to each half
cent, the exact ties (the odd multiples of 1/8) and the magnitudes where its method changes.
The C++ is reached through ctypes in the small probe library the build makes for this test."""

import array
import ctypes
import itertools
import random
import struct

import pytest

from conftest import BUILD_DIR


def probe():
    found = sorted((BUILD_DIR / "probes").glob("*round2_probe*"))
    assert found, f"the round2 probe library is missing from {BUILD_DIR / 'probes'}"
    library = ctypes.CDLL(str(found[0]))
    function = library.varnel_round2_many
    function.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    function.restype = None
    return function


def engine_round(values):
    rounded = array.array("d", bytes(8 * len(values)))
    probe()(values.buffer_info()[0], rounded.buffer_info()[0], len(values))
    return rounded


def neighbours(values, steps):
    """The doubles `steps` units in the last place from each value (all positive here)."""
    bits = array.array("q", values.tobytes())
    shifted = array.array("q", (b + step for b in bits for step in steps))
    return array.array("d", shifted.tobytes())


def value_sets(pick):
    # Huge exponents make the built-in slow (it writes out every digit), so few of them.
    yield "any bit pattern", array.array("d", pick.randbytes(8 * 300_000))
    exponents = [(1023 + pick.randrange(-30, 52)) << 52 for _ in range(1_500_000)]
    others = array.array("Q", pick.randbytes(8 * len(exponents)))  # sign and mantissa bits
    keep = (1 << 63) | ((1 << 52) - 1)
    yield "bit patterns of 2^-30 to 2^52", array.array("d", array.array(
        "Q", (e | (m & keep) for e, m in zip(exponents, others))).tobytes())
    yield "money", array.array("d", (pick.uniform(-1e6, 1e6) for _ in range(2_500_000)))
    half_cents = array.array("d", ((pick.randrange(10**11) + 0.5) / 100 for _ in range(1_100_000)))
    yield "next to half cents", neighbours(half_cents, range(-2, 3))
    yield "exact ties", array.array("d", ((2 * pick.randrange(2**49) + 1) / 8 * pick.choice((1, -1))
                                          for _ in range(500_000)))
    yield "2^42 to 2^47", array.array("d", (pick.uniform(2.0**42, 2.0**47) for _ in range(500_000)))


@pytest.mark.heavy
def test_round2_is_the_builtin_round_on_ten_million_values():
    pick = random.Random(20240917)
    total = 0
    for name, values in value_sets(pick):
        expected = array.array("d", map(round, values, itertools.repeat(2)))
        actual = engine_round(values)
        total += len(values)
        if actual.tobytes() != expected.tobytes():
            wrong = [(x.hex(), a.hex(), e.hex()) for x, a, e in zip(values, actual, expected)
                     if struct.pack("d", a) != struct.pack("d", e)]
            pytest.fail(f"{name}: {len(wrong)} values differ, first {wrong[:5]}")
    assert total >= 10_000_000
