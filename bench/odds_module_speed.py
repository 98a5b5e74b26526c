"""How long the exact odds take in the host's own process: varnel_odds.odds() for a few
settings (stakes growing x11 and x12) and best_base_unit() over six and over twelve
candidates, against the same answers from the varnel-odds process (started and its JSON
parsed), timed in one run.

    python3.12 bench/odds_module_speed.py [--build-dir build] [--repeats 200]

Each figure is the best and the median of --repeats calls; the ratio compares medians.
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]

# (base unit, balance, goal, stop-loss, multiplier)
ODDS_SETTINGS = [
    (1, 1000, 100, 200, 11),
    (1, 1000, 100, 200, 12),
    (0.5, 1000, 100, 500, 11),
    (1, 10000, 1000, 2000, 11),
    (1, 10000, 1000, 2000, 12),
]
SEARCH_SETTINGS = (1000, 100, 200)
SIX_CANDIDATES = [0.5, 1, 2, 2.5, 5, 10]
TWELVE_CANDIDATES = [0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50]


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--repeats", type=int, default=200)
    return parser.parse_args()


def timed(call, repeats):
    """(best, median) seconds of `repeats` calls, and the last result."""
    times = []
    for _ in range(repeats):
        began = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - began)
    return min(times), statistics.median(times), result


def tool_call(tool, candidates, balance, goal, stop_loss):
    arguments = [str(tool), "--json", "--balance", str(balance), "--goal", str(goal),
                 "--stop-loss", str(stop_loss)]
    for candidate in candidates:
        arguments += ["--base-unit", str(candidate)]

    def call():
        report = json.loads(subprocess.run(arguments, capture_output=True, text=True,
                                           check=True).stdout)
        best = report["best"]
        return best, next(entry["p_goal"] for entry in report["candidates"]
                          if entry["base_unit"] == best)
    return call


def show(label, best, median, reference_median=None):
    ratio = "" if reference_median is None else f"{reference_median / median:8.0f}x"
    print(f"{label:<52} {best * 1e3:9.3f} ms {median * 1e3:9.3f} ms {ratio}")


def main():
    options = parse_arguments()
    sys.path.insert(0, str(options.build_dir / "modules"))
    import varnel_odds

    tool = options.build_dir / "varnel-odds"
    print(f"{'call':<52} {'best':>12} {'median':>12} {'process/module':>8}")
    for *settings, multiplier in ODDS_SETTINGS:
        best, median, _ = timed(lambda: varnel_odds.odds(*settings, multiplier=multiplier),
                                options.repeats)
        show(f"odds{tuple(settings)}, x{multiplier}", best, median)
    for candidates in (SIX_CANDIDATES, TWELVE_CANDIDATES):
        best, median, answer = timed(
            lambda: varnel_odds.best_base_unit(candidates, *SEARCH_SETTINGS), options.repeats)
        tool_best, tool_median, tool_answer = timed(
            tool_call(tool, candidates, *SEARCH_SETTINGS), max(10, options.repeats // 10))
        if answer != tool_answer:
            raise SystemExit(f"the module says {answer}, the tool {tool_answer}")
        show(f"best_base_unit, {len(candidates)} candidates", best, median, tool_median)
        show(f"  varnel-odds --json, {len(candidates)} candidates", tool_best, tool_median)
    print(f"settings of the search: balance, goal, stop-loss {SEARCH_SETTINGS}; "
          f"candidates {TWELVE_CANDIDATES}")


if __name__ == "__main__":
    main()
