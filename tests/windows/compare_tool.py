"""varnel-odds built for Windows, run under Wine, against the Linux build: the same arguments
give the same standard output and error, the same exit status and the same files, byte for
byte apart from line ends. Each side runs in a folder of its own, so the files it names
are relative and the texts that name them agree.

    python3 tests/windows/compare_tool.py LINUX_TOOL WINDOWS_TOOL WINE
"""

import pathlib
import subprocess
import sys
import tempfile
import time

GOOD = ["--balance", "1000", "--goal", "100", "--stop-loss", "200"]
CASES = [
    [*GOOD, "--base-unit", "1"],
    [*GOOD, "--base-units", "0.5:2:0.5", "--table-max", "100"],
    [*GOOD, "--base-unit", "1", "--percent"],
    [*GOOD, "--base-unit", "0.37", "--multiplier", "2", "--distribution"],
    [*GOOD, "--base-unit", "1", "--base-unit", "300", "--json"],
    [*GOOD, "--base-unit", "0.01", "--json", "--distribution"],
    [*GOOD, "--base-units", "0.1:1:0.1", "--csv"],
    [*GOOD, "--base-units", "0.1:1:0.1", "--csv", "--percent"],
    ["--balance", "10000", "--goal", "1000", "--stop-loss", "2500", "--base-unit", "5",
     "--table-max", "300.0", "--multiplier", "12", "--json"],
    [*GOOD, "--base-units", "0.1:1:0.1", "--svg", "odds.svg"],
    [*GOOD, "--base-unit", "0.125", "--base-unit", "1", "--base-unit", "10", "--svg",
     "odds.svg"],
    [*GOOD, "--base-unit", "0.5", "--base-unit", "1", "--histogram", "histogram.svg"],
    ["--balance", "1000", "--goal", "0", "--stop-loss", "200", "--base-unit", "3",
     "--histogram", "histogram.svg"],
    [*GOOD, "--base-unit", "1", "--svg", "missing/odds.svg"],
    [*GOOD, "--base-unit", "1", "--map", "map.svg", "--goals", "0:100:25", "--stop-losses",
     "100:300:50"],
    [*GOOD, "--base-unit", "1", "--map", "map.svg", "--goals", "1:201:1", "--stop-losses",
     "1:2:1"],
    [*GOOD, "--base-units", "0.5:2:0.5", "--sessions", "30", "--json", "--distribution",
     "--season-chart", "season.svg"],
    [*GOOD, "--base-unit", "0.1", "--sessions", "100", "--csv"],
    [*GOOD, "--base-unit", "1", "--sessions", "0"],
    [*GOOD, "--base-unit", "0.004"],
    [*GOOD, "--base-unit", "1", "--json", "--csv"],
    [*GOOD, "--base-unit", "-1"],
    [*GOOD, "--base-unit", "1", "--multiplier", "21"],
    ["--balance", "1e400", "--goal", "100", "--stop-loss", "200", "--base-unit", "1"],
    [*GOOD, "--base-unit", "1", "--bogus"],
    ["--version"],
    ["--help"],
]


def run(command, arguments):
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([*command, *arguments], cwd=folder, capture_output=True,
                              timeout=300)
        files = {path.name: path.read_bytes().replace(b"\r\n", b"\n")
                 for path in sorted(pathlib.Path(folder).rglob("*")) if path.is_file()}
    return (done.returncode, done.stdout.replace(b"\r\n", b"\n"),
            done.stderr.replace(b"\r\n", b"\n"), files)


def main():
    linux, windows, wine = sys.argv[1:4]
    began = time.perf_counter()
    differing = []
    for arguments in CASES:
        if run([linux], arguments) != run([wine, windows], arguments):
            differing.append(" ".join(arguments))
    seconds = time.perf_counter() - began
    print(f"varnel-odds.exe under Wine: {len(CASES) - len(differing)} of {len(CASES)} "
          f"calls give the Linux build's output, files and status ({seconds:.1f} s)")
    for arguments in differing:
        print(f"  differs: {arguments}")
    sys.exit(1 if differing else 0)


if __name__ == "__main__":
    main()
