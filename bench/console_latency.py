"""How long the console's odds panel waits for its figures: the round trip of one odds
request (the checks, varnel_odds' three solves and the base-unit choice, the JSON) to a
console served by simhost/demo.py --web, for a few settings a player types and the largest
span the console solves (QUICK_STEPS in simhost/console/odds_panel.py), with the median's
cost per step of the span (the goal and the stop-loss over the table's smallest chip, which
the base-unit choice solves too).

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
            for base_unit, balance, goal, stop_loss in SETTINGS:
                body = json.dumps({
                    "casino": "C", "table": "T", "currency": "EUR", "base_unit": base_unit,
                    "initial_balance": balance, "goal": goal, "max_loss": stop_loss,
                    "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}).encode()
                times = []
                for _ in range(arguments.repeats):
                    began = time.perf_counter()
                    request = urllib.request.Request(origin + "/api/odds", data=body,
                                                     headers=headers)
                    with urllib.request.urlopen(request) as response:
                        answer = json.load(response)
                    times.append(time.perf_counter() - began)
                assert "p_goal" in answer, answer
                label = f"({base_unit}, {balance}, {goal}, {stop_loss})"
                median = statistics.median(times)
                steps = (float(goal) + float(stop_loss)) / SMALLEST_CHIP
                print(f"{label:<30} {median * 1e3:>6.1f} ms {max(times) * 1e3:>6.1f} ms "
                      f"{steps:>7.0f} {median / steps * 1e9:>6.0f} ns")
        finally:
            console.send_signal(signal.SIGINT)
            console.wait()


if __name__ == "__main__":
    main()
