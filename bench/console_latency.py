"""How long the console's panels wait for their figures: the round trip of one odds
request (the checks, varnel_odds' three solves and the base-unit choice, the JSON) to a
console served by simhost/demo.py --web, for a few settings a player types and the largest
span the console solves (QUICK_STEPS in simhost/console/odds_panel.py), with the median's
cost per step of the span (the goal and the stop-loss over the table's smallest chip, which
the base-unit choice solves too); then the season panel's requests of 10 and of 10000
sessions and the map's (9 x 9 settings around the form's), with the ratio of each median to
the odds request's.

    .venv/bin/python bench/console_latency.py [--build-dir build] [--repeats 20]
"""

import json
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from bench_support import ROOT, argument_parser

SETTINGS = [  # base unit, balance, goal, stop-loss
    ("0.1", "500", "20", "200"),
    ("0.1", "500", "25", "200"),
    ("1", "1000", "100", "200"),
    ("1", "10000", "1000", "2000"),
    ("0.1", "10000", "500", "2000"),
    ("0.1", "10000", "1000", "9000"),
]
SMALLEST_CHIP = 0.1  # simhost/table.toml
# The requests beside the odds': (the panel, its path, its own fields).
PANELS = [("season of 10", "/api/season", {"season_sessions": "10"}),
          ("season of 10000", "/api/season", {"season_sessions": "10000"}),
          ("map", "/api/odds_map", {})]


def round_trips(origin, headers, path, fields, repeats):
    """The seconds each of `repeats` requests took, and the last answer."""
    body = json.dumps(fields).encode()
    times = []
    for _ in range(repeats):
        began = time.perf_counter()
        request = urllib.request.Request(origin + path, data=body, headers=headers)
        with urllib.request.urlopen(request) as response:
            answer = json.load(response)
        times.append(time.perf_counter() - began)
    return times, answer


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--repeats", type=int, default=20)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as data_dir:
        console = subprocess.Popen(
            [sys.executable, str(ROOT / "simhost" / "demo.py"), "--web", "--port", "0",
             "--build-dir", str(arguments.build_dir), "--data-dir", data_dir],
            stdout=subprocess.PIPE, text=True)
        try:
            origin, token = next(
                match.groups() for line in console.stdout
                if (match := re.match(r"Console: (\S+)/\?token=(\S+)", line)))
            headers = {"Content-Type": "application/json", "X-Console-Token": token,
                       "Origin": origin}
            print(f"{'settings':<30} {'median':>9} {'slowest':>9} {'steps':>7} {'per step':>9}")
            medians = {}
            for base_unit, balance, goal, stop_loss in SETTINGS:
                form = {
                    "casino": "C", "table": "T", "currency": "EUR", "base_unit": base_unit,
                    "initial_balance": balance, "goal": goal, "max_loss": stop_loss,
                    "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}
                times, answer = round_trips(origin, headers, "/api/odds", form,
                                            arguments.repeats)
                assert "p_goal" in answer, answer
                label = f"({base_unit}, {balance}, {goal}, {stop_loss})"
                median = medians[label] = statistics.median(times)
                steps = (float(goal) + float(stop_loss)) / SMALLEST_CHIP
                print(f"{label:<30} {median * 1e3:>6.1f} ms {max(times) * 1e3:>6.1f} ms "
                      f"{steps:>7.0f} {median / steps * 1e9:>6.0f} ns")
                for panel, path, fields in PANELS:
                    times, answer = round_trips(origin, headers, path, {**form, **fields},
                                                arguments.repeats)
                    assert "refusal" not in answer, answer
                    print(f"  {panel:<28} {statistics.median(times) * 1e3:>6.1f} ms "
                          f"{max(times) * 1e3:>6.1f} ms {'':>7} "
                          f"{statistics.median(times) / median:>6.1f}x the odds")
        finally:
            console.send_signal(signal.SIGINT)
            console.wait()


if __name__ == "__main__":
    main()
