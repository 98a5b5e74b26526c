"""Every committed input of the fuzz targets (tests/fuzz/corpus/, and findings/ for the inputs
of past findings) replayed through the normal build: each target's checks must hold on
them, in a process of the target's own (the targets bind names on the modules as they play;
a C++ target is its own program, built here with a main that replays the files it is
given). scripts/fuzz runs the same targets under libFuzzer and the sanitizers."""

import subprocess
import sys

import pytest

from conftest import BUILD_DIR, MEMCHECK, ROOT

FUZZ = ROOT / "tests" / "fuzz"
TARGETS = sorted(path.stem.removeprefix("fuzz_") for path in FUZZ.glob("fuzz_*.py"))
NATIVE_TARGETS = sorted(path.stem.removeprefix("fuzz_") for path in FUZZ.glob("fuzz_*.cpp"))
REPLAY = """
import pathlib, sys
sys.path.insert(0, {fuzz!r})
import fuzz_{target} as target
for path in sorted(pathlib.Path({fuzz!r}).glob("*/{target}/*")):
    target.one_input(path.read_bytes())
print("replayed")
"""

pytestmark = pytest.mark.skipif(MEMCHECK, reason="the fuzz build runs them under sanitizers")


@pytest.mark.parametrize("target", TARGETS)
def test_the_fuzz_inputs_pass_their_checks(target):
    pytest.importorskip("atheris")
    assert len(list((FUZZ / "corpus" / target).iterdir())) > 10
    done = subprocess.run([sys.executable, "-c", REPLAY.format(fuzz=str(FUZZ), target=target)],
                          capture_output=True, text=True, timeout=600,
                          env={"VARNEL_BUILD_DIR": str(BUILD_DIR), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0 and done.stdout.endswith("replayed\n"), done.stderr[-3000:]


@pytest.mark.parametrize("target", NATIVE_TARGETS)
def test_the_inputs_of_the_cpp_fuzz_targets_pass_their_checks(target):
    inputs = sorted(FUZZ.glob(f"*/{target}/*"))
    assert len(list((FUZZ / "corpus" / target).iterdir())) > 10
    done = subprocess.run([str(BUILD_DIR / f"fuzz_{target}"), *map(str, inputs)],
                          capture_output=True, text=True, timeout=600)
    assert (done.returncode, done.stdout) == (0, f"replayed {len(inputs)}\n"), done.stderr[-3000:]
