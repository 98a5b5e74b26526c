"""Rules of the C++ tree that a reader can check by eye and a test by pattern: the error and
absence rules of capi/ref.hpp."""

import re

import pytest

from conftest import ROOT

SOURCES = sorted(path for folder in ("capi", "core", "strategy", "installer", "odds")
                 for path in (ROOT / folder).rglob("*.[ch]pp"))

# A C-API result held in a Ref and then tested for emptiness: a failure as an empty Ref.
FAILURE_AS_EMPTY_REF = re.compile(
    r"Ref (\w+) =\s*(?:capi::)?Ref::steal\([^;]*\);\s*if \(!?\1\)")
# The error indicator taken out by hand rather than as a RaisedException (outcome.hpp).
RAISED_BY_HAND = re.compile(r"Ref::steal\(PyErr_GetRaisedException\(\)\)")
HAND_ALLOWED = {"capi/outcome.hpp", "capi/errors.hpp", "installer/text_file.cpp"}


def relative(path):
    return path.relative_to(ROOT).as_posix()


@pytest.mark.parametrize("rule, allowed", [(FAILURE_AS_EMPTY_REF, set()),
                                           (RAISED_BY_HAND, HAND_ALLOWED)],
                         ids=["failure as an empty Ref", "exception taken by hand"])
def test_no_failure_travels_as_an_empty_ref(rule, allowed):
    assert SOURCES
    found = [f"{relative(path)}: {match.group(0)!r}" for path in SOURCES
             if relative(path) not in allowed
             for match in rule.finditer(path.read_text(encoding="utf-8"))]
    assert found == []


def test_the_rules_recognise_what_they_forbid():
    assert FAILURE_AS_EMPTY_REF.search(
        "capi::Ref value = capi::Ref::steal(PyObject_GetAttr(a, b));\n  if (!value) {")
    assert RAISED_BY_HAND.search("capi::Ref error = capi::Ref::steal(PyErr_GetRaisedException());")
