"""The README's commands on a machine that has only its image: CMake, a C++ compiler, Ninja
and CPython 3.12, without GoogleTest, Google Benchmark or Chromium.

The Debian packages are simulated: CMake is told not to find them, and the package check of
scripts/setup.sh runs against stand-ins of dpkg-query, id, sudo and apt-get on a PATH of
their own, so these tests do not depend on what this machine has installed."""

import os
import re
import shutil
import subprocess
import sys

import pytest
from conftest import ROOT

SETUP = ROOT / "scripts" / "setup.sh"
# The interpreter the virtual environment of the tests was made from.
PYTHON = getattr(sys, "_base_executable", sys.executable)
WITHOUT_TEST_PACKAGES = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                         "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]

# Stand-ins: each writes its command line to $CALLS. dpkg-query knows the packages named in
# $INSTALLED; id answers $UID_SEEN; sudo works (and runs its command) only when $SUDO_WORKS.
STAND_INS = {
    "dpkg-query": """
for package in $INSTALLED; do
  if [ "$package" = "${@: -1}" ]; then printf installed; exit 0; fi
done
exit 1
""",
    "id": 'echo "$UID_SEEN"',
    "sudo": """
echo "sudo $*" >> "$CALLS"
[ -n "$SUDO_WORKS" ] || exit 1
shift
exec "$@"
""",
    "apt-get": 'echo "apt-get $*" >> "$CALLS"; exit "${APT_STATUS:-0}"',
}
# What the scripts use besides bash itself and the stand-ins.
TOOLS = ["dirname", "env", "true"]


@pytest.fixture
def stand_in_path(tmp_path):
    """A folder of stand-ins and tools, to be the whole PATH; ``without`` leaves some out."""
    def make(without=()):
        folder = tmp_path / "bin"
        folder.mkdir()
        for name, body in STAND_INS.items():
            if name not in without:
                (folder / name).write_text(f"#!/bin/bash\n{body}")
                (folder / name).chmod(0o755)
        for tool in TOOLS:
            (folder / tool).symlink_to(shutil.which(tool))
        return folder
    return make


def run_bash(code, path, tmp_path, installed="", uid=1000, sudo_works=False, apt_status=0,
             **env_extra):
    calls = tmp_path / "calls"
    calls.touch()
    environment = {"PATH": str(path), "HOME": str(tmp_path), "CALLS": str(calls),
                   "INSTALLED": installed, "UID_SEEN": str(uid),
                   "SUDO_WORKS": "1" if sudo_works else "", "APT_STATUS": str(apt_status),
                   **env_extra}
    done = subprocess.run([shutil.which("bash"), "-c", code], env=environment,
                          capture_output=True, text=True, timeout=60)
    return done, calls.read_text().splitlines()


def require(packages):
    return f"set -euo pipefail; source {SETUP}; varnel_require_packages {packages}"


INSTALL = "env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends"
UPDATE = "env DEBIAN_FRONTEND=noninteractive apt-get update -q"


@pytest.mark.parametrize("installed, uid, sudo_works, without, status, calls", [
    ("gtest chromium", 1000, False, (), 0, []),
    ("gtest", 0, False, (), 0, ["apt-get update -q",
                                "apt-get install -y -q --no-install-recommends chromium"]),
    ("", 1000, True, (), 0, ["sudo -n true", f"sudo -n {UPDATE}",
                             "apt-get update -q", f"sudo -n {INSTALL} gtest chromium",
                             "apt-get install -y -q --no-install-recommends gtest chromium"]),
    ("chromium", 1000, False, (), 1, ["sudo -n true"]),
    ("chromium", 1000, False, ("sudo",), 1, []),
    # Not Debian: nothing to check against.
    ("", 1000, False, ("dpkg-query",), 0, []),
], ids=["all there", "root", "sudo without a password", "sudo asks for one", "no sudo",
        "no dpkg"])
def test_missing_packages_are_installed_or_named(stand_in_path, tmp_path, installed, uid,
                                                 sudo_works, without, status, calls):
    done, made = run_bash(require("gtest chromium"), stand_in_path(without), tmp_path,
                          installed=installed, uid=uid, sudo_works=sudo_works)
    assert done.returncode == status, done.stderr
    assert made == calls
    if status:
        missing = " ".join(package for package in ("gtest", "chromium")
                           if package not in installed.split())
        assert done.stderr == (f"Missing Debian packages: {missing}. Install them with:\n"
                               f"  sudo apt-get install {missing}\n")


def test_a_failing_install_stops_the_script(stand_in_path, tmp_path):
    done, made = run_bash(require("gtest") + "; echo went on", stand_in_path(), tmp_path,
                          uid=0, apt_status=100)
    assert done.returncode == 100
    assert "went on" not in done.stdout
    assert made == ["apt-get update -q"]


def test_the_test_command_stops_before_anything_else(stand_in_path, tmp_path):
    """Without the packages and without a way to install them, scripts/test stops at once:
    no virtual environment, no build folder."""
    build_dir, venv = tmp_path / "build", tmp_path / "venv"
    test_command = f"{shutil.which('bash')} {ROOT / 'scripts' / 'test'}"
    done, made = run_bash(test_command, stand_in_path(("sudo",)), tmp_path,
                          VARNEL_BUILD_DIR=str(build_dir), VARNEL_VENV=str(venv),
                          VARNEL_PYTHON=PYTHON)
    assert done.returncode == 1
    assert made == []
    assert done.stderr.splitlines() == [
        "Missing Debian packages: libgtest-dev chromium chromium-driver. Install them with:",
        "  sudo apt-get install libgtest-dev chromium chromium-driver"]
    assert not build_dir.exists() and not venv.exists()


def test_demo_help_answers_without_building(tmp_path):
    build_dir = tmp_path / "build"
    environment = dict(os.environ, VARNEL_BUILD_DIR=str(build_dir), VARNEL_PYTHON=PYTHON)
    done = subprocess.run(["bash", str(ROOT / "scripts" / "demo"), "--balance", "9", "--help"],
                          env=environment, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert not build_dir.exists()
    options = done.stdout.partition("\noptions:\n")[2]
    entries = re.split(r"\n(?=  -)", options.strip("\n"))
    assert entries[0].startswith("  -h, --help")
    assert len(entries) > 1
    for entry in entries[1:]:
        assert "(default: " in " ".join(entry.split()), entry


def configure(build_dir, *options):
    return subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir),
                           f"-DPython3_EXECUTABLE={PYTHON}", *options],
                          capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("options, succeeds, cpp_units", [
    ([], True, False),
    (["-DVARNEL_BUILD_TESTS=OFF"], True, False),
    (["-DVARNEL_BUILD_TESTS=ON"], False, False),
    (["-DVARNEL_BUILD_BENCHMARKS=ON"], False, False),
])
def test_configure_without_googletest_fails_only_when_asked_for_it(tmp_path, options,
                                                                    succeeds, cpp_units):
    done = configure(tmp_path, *WITHOUT_TEST_PACKAGES, *options)
    assert (done.returncode == 0) == succeeds, done.stdout + done.stderr
    assert (tmp_path / "tests" / "cpp").exists() == cpp_units
    if not succeeds:
        assert re.search(r"CMAKE_DISABLE_FIND_PACKAGE_(GTest|benchmark)", done.stderr)


@pytest.mark.heavy
def test_the_demo_builds_and_plays_without_googletest_and_benchmark(tmp_path):
    """The demo command in a build folder configured as on a machine without the test
    packages: it builds only what it uses and plays to the end."""
    build_dir = tmp_path / "build"
    configured = configure(build_dir, "-G", "Ninja", *WITHOUT_TEST_PACKAGES)
    assert configured.returncode == 0, configured.stderr
    environment = dict(os.environ, VARNEL_BUILD_DIR=str(build_dir), VARNEL_PYTHON=PYTHON)
    demo = subprocess.run(["bash", str(ROOT / "scripts" / "demo"),
                           "--data-dir", str(tmp_path / "data")],
                          env=environment, capture_output=True, text=True, timeout=900)
    assert demo.returncode == 0, demo.stderr
    assert "== Outcome ==" in demo.stdout
    built = {path.name for path in build_dir.rglob("*") if path.is_file()}
    assert any(name.startswith("varnel_odds.") for name in built) and "varnel-odds" not in built
    assert not built & {"engine_tests", "odds_tests", "engine_benchmark", "odds_benchmark"}
