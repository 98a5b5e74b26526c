"""The plain C++ units built by the wheel's compiler: the project configured without the
modules (no interpreter needed), GoogleTest built from its sources by the same compiler,
everything built, and ctest. Also the round2 probe that tests/wheel/run_suite.py loads.
scripts/wheel runs it with zig's toolchain, the Windows workflow with MSVC.

    python tests/wheel/units.py BUILD_DIR GOOGLETEST_SOURCES [cmake options]"""

import os
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def run(*command):
    print("units:", *command, flush=True)
    subprocess.run(command, check=True)


def main(build_dir, googletest, *options):
    # Ninja where it is found, except on Windows, where it would need the compiler's
    # environment set up first: there CMake's Visual Studio generator finds MSVC itself.
    generator = ["-G", "Ninja"] if os.name != "nt" and shutil.which("ninja") else []
    run("cmake", "-S", str(ROOT), "-B", build_dir, *generator, "-Wno-deprecated",
        "-DCMAKE_BUILD_TYPE=Release",
        "-DVARNEL_BUILD_MODULES=OFF", f"-DVARNEL_GTEST_SOURCE_DIR={googletest}", *options)
    run("cmake", "--build", build_dir, "--config", "Release", "--parallel")
    run("ctest", "--test-dir", build_dir, "-C", "Release", "--output-on-failure",
        "--no-tests=error")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
