"""The sender address build setting reaches the module's e-mail byte for byte, whatever its
text: through a generated header of octal escapes, not pasted into the compiler's command
line."""

import re
import shutil
import subprocess

import pytest

from conftest import BUILD_DIR, ROOT

ADDRESSES = ["a;b@x.org", 'Q"uote@x.org', "back\\slash@x.org", "ünï@x.org", "plain@x.org"]


def compiler():
    for line in (BUILD_DIR / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_CXX_COMPILER:"):
            return line.split("=", 1)[1]
    raise LookupError("no C++ compiler in the build's CMake cache")


def literal_bytes(header):
    """The bytes of the string literal the generated header defines."""
    (escapes,) = re.findall(r'#define \w+ "((?:\\[0-7]{3})*)"', header.read_text())
    return bytes(int(escape, 8) for escape in re.findall(r"\\([0-7]{3})", escapes))


@pytest.mark.parametrize("address", ADDRESSES)
def test_any_text_compiles_to_the_same_bytes(tmp_path, address):
    header = tmp_path / "address.hpp"
    subprocess.run(["cmake", f"-DOUTPUT={header}", "-DNAME=ADDRESS", f"-DVALUE={address}",
                    "-P", str(ROOT / "cmake" / "WriteStringHeader.cmake")], check=True)
    program = tmp_path / "print.cpp"
    program.write_text('#include "address.hpp"\n#include <cstdio>\n'
                       "int main() { std::fputs(ADDRESS, stdout); }\n")
    subprocess.run([compiler(), "-std=c++20", "-o", str(tmp_path / "print"), str(program)],
                   check=True)
    printed = subprocess.run([str(tmp_path / "print")], capture_output=True, check=True).stdout
    assert printed == address.encode() == literal_bytes(header)


@pytest.mark.heavy
def test_the_configured_setting_is_the_one_generated(tmp_path):
    address = 'Q"u;o\\te ü@x.org'
    build = tmp_path / "build"
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                    "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                    "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                    f"-DVARNEL_SENDER_ADDRESS={address}"],
                   check=True, capture_output=True)
    generated = build / "strategy" / "generated" / "sender_address.hpp"
    assert literal_bytes(generated) == address.encode()
