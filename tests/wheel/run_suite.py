"""The pytest suite against a wheel installed into this interpreter: the part that needs
nothing of Linux (the host stand-ins, the transcriptions, the installer, the tool), with
the modules and varnel-odds that pip installed (VARNEL_INSTALLED=1), then the engine's tests
again with each stream path forced. scripts/wheel runs it on Linux in a fresh virtual
environment; the Windows workflow runs it as cibuildwheel's test command.

    python tests/wheel/run_suite.py [pytest options]

VARNEL_BUILD_DIR names a build made by the wheel's compiler, for its round2 probe."""

import os
import pathlib
import subprocess
import sys
import sysconfig

ROOT = pathlib.Path(__file__).resolve().parents[2]
TESTS = ROOT / "tests" / "python"
sys.path.insert(0, str(ROOT / "tests" / "shared"))
from stream_paths import NAMES as STREAM_PATHS  # noqa: E402

# Left out, as needing Linux or the build folder rather than the wheel: the browser tests
# (Debian's Chromium), the scripts (bash), the demo and the console (they load the build
# folder's modules), the type stubs (mypy on the build), the sender address and the statics
# probe (CMake), the memory and fuzz runs, the file faults and the file rewrite (POSIX file
# modes, FIFOs, root), and the rules on the sources.
SUITE = [
    "analysis",
    "strategy/test_arguments.py",
    "strategy/test_bad_input.py",
    "strategy/test_form_data.py",
    "strategy/test_module_load.py",
    "live/test_live_run.py",
    "live/test_host_faults.py",
    "installer/test_insertion.py",
    "installer/test_installation.py",
    "installer/test_removal.py",
    "odds_module/test_odds_module.py",
    "odds_tool/test_odds_tool.py",
    "simhost/test_live_run_on_table.py",
    "reliability/test_allocation_failures.py",
    "reliability/test_installer_leaks.py",
    "reliability/test_leaks.py",
    "reliability/test_leaks_on_error_paths.py",
    "reliability/test_long_loops.py",
    "reliability/test_rebinding_threads.py",
    "reliability/test_thread_exit.py",
    "reliability/test_threads.py",
]
# The tests whose engine draws from the stream, again on each path (test_stream_paths.py
# forces every path itself). A path the processor lacks runs the next one below it.
ENGINE = [
    "analysis/test_base_unit_search.py",
    "analysis/test_estimator.py",
    "analysis/test_fast_path.py",
    "analysis/test_simulator.py",
]
MODULES = ("Varnel", "Add_strategy_Varnel", "varnel_odds")


def installed_modules():
    """Where this interpreter finds the modules (without loading them): the installed wheel."""
    code = (f"import importlib.util; print(*(importlib.util.find_spec(name).origin"
            f" for name in {MODULES!r}), sep='\\n')")
    found = subprocess.run([sys.executable, "-c", code], cwd=sysconfig.get_path("scripts"),
                           capture_output=True, text=True, check=True).stdout.splitlines()
    platlib = pathlib.Path(sysconfig.get_path("platlib")).resolve()
    for file in found:
        if pathlib.Path(file).resolve().parent != platlib:
            sys.exit(f"run_suite: {file} is not the installed wheel's (in {platlib})")
    return found


def pytest(paths, environment, options):
    command = [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "--rootdir", str(ROOT),
               *(str(TESTS / path) for path in paths), *options]
    return subprocess.run(command, env=environment, cwd=ROOT).returncode


def main(options):
    for file in installed_modules():
        print("run_suite: testing", file, flush=True)
    environment = dict(os.environ, VARNEL_INSTALLED="1")
    environment.pop("VARNEL_STREAM_PATH", None)
    failed = [] if pytest(SUITE, environment, options) == 0 else ["the suite"]
    for path in STREAM_PATHS:
        print(f"run_suite: the engine's tests on the {path} path", flush=True)
        if pytest(ENGINE, dict(environment, VARNEL_STREAM_PATH=path), ["-q", *options]) != 0:
            failed.append(f"the {path} path")
    if failed:
        sys.exit("run_suite: failed: " + ", ".join(failed))


if __name__ == "__main__":
    main(sys.argv[1:])
