"""What a call of varnel_odds keeps at its peak, per lattice step, in a process of its own:
odds() and season() at spans up to 10^7 steps of the base unit, from one run.

    python3.12 bench/odds_memory.py [--build-dir build]

Each call runs in a fresh interpreter that has imported varnel_odds; its growth is the
process's peak resident size after the call, the answer still held, less its peak before
(ru_maxrss, so POSIX only). A step is one level-1 win between the stop-loss and the goal,
(goal + stop-loss) / base unit: one balance of the solver's lattice.
"""

import subprocess
import sys

from bench_support import argument_parser

# (what, the call's source, its lattice steps)
CALLS = [
    ("odds(0.1, 100000, 49999, 49999)", "varnel_odds.odds(0.1, 100000, 49999, 49999)", 10**6),
    ("odds(0.1, 1000000, 499990, 499990)", "varnel_odds.odds(0.1, 1000000, 499990, 499990)",
     10**7),
    ("season(0.1, 100000, 49999, 49999, 3)",
     "varnel_odds.season(0.1, 100000, 49999, 49999, 3)", 10**6),
]

CHILD = """
import resource, sys
sys.path.insert(0, sys.argv[1])
import varnel_odds
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
answer = {call}
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def main():
    arguments = argument_parser(__doc__).parse_args()
    modules = str(arguments.build_dir / "modules")
    print(f"{'call':40} {'steps':>10} {'peak growth':>12} {'per step':>10}")
    for what, call, steps in CALLS:
        grown_kib = int(subprocess.run([sys.executable, "-c", CHILD.format(call=call), modules],
                                       check=True, capture_output=True, text=True).stdout)
        print(f"{what:40} {steps:10} {grown_kib / 1024:8.1f} MiB {grown_kib * 1024 / steps:7.1f} B")


if __name__ == "__main__":
    main()
