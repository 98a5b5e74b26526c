"""How long another thread waits for the interpreter lock while varnel_odds.odds() or odds_map()
solves and builds its answer, and what building the answer costs, for large answers.

    python3.12 bench/odds_answer_waits.py [--build-dir build] [--attempts 5]
                                          [--baseline OTHER_BUILD_DIR]

For each call: its answer's items (the pairs in final_balances, the cells of a map); over --attempts calls beside a thread that
sleeps 1 ms and ticks, over and over, that thread's longest gap between two ticks (or a tick
and the call's start or end) and its median gap, worst and median over the calls; then the
call's time alone and beside that thread, the best of --attempts each, with their ratio.
Then the best of many small calls alone. With --baseline, the varnel_odds of that build
dir too (the code before a change, say), measured in turn with this one in the same run,
and the ratio of the times to its own.
"""

import importlib.util
import statistics
import sys
import threading
import time

from bench_support import argument_parser

TICK = 0.001

# (function, its arguments): odds() at (base unit, balance, goal, stop-loss), and a map of a
# thousand goals by two hundred stop-losses
LARGE_ANSWERS = [
    ("odds", (0.01, 10000, 1000, 2000)),
    ("odds", (0.01, 30000, 3333, 6667)),
    ("odds_map", (1, 100, range(1, 1001), range(1, 201))),
]
SMALL_ANSWERS = [
    (1, 1000, 100, 200),
    (0.5, 1000, 100, 500),
]
SMALL_CALLS = 2000


def parse_arguments():
    parser = argument_parser(__doc__)
    parser.add_argument("--attempts", type=int, default=5)
    parser.add_argument("--baseline", type=str, default=None)
    return parser.parse_args()


def load_odds_module(build_dir):
    """The varnel_odds of a build dir, a module object of its own (not in sys.modules)."""
    (path,) = (build_dir / "modules").glob("varnel_odds.*.so")
    found = importlib.util.spec_from_file_location("varnel_odds", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def beside_a_ticking_thread(call):
    """(the call's time, the ticking thread's gaps within the call's window)."""
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            time.sleep(TICK)
            ticks.append(time.perf_counter())

    ticking = threading.Thread(target=tick)
    ticking.start()
    try:
        time.sleep(5 * TICK)
        start = time.perf_counter()
        answer = call()  # freed after the window: freeing it holds the lock too
        end = time.perf_counter()
        del answer
    finally:
        stop.set()
        ticking.join()
    inside = [start, *(at for at in ticks if start < at < end), end]
    return end - start, [later - earlier for earlier, later in zip(inside, inside[1:])]


def alone(call):
    start = time.perf_counter()
    answer = call()
    took = time.perf_counter() - start
    del answer
    return took


def main():
    arguments = parse_arguments()
    builds = {"this build": load_odds_module(arguments.build_dir)}
    if arguments.baseline:
        import pathlib

        builds["baseline"] = load_odds_module(pathlib.Path(arguments.baseline))
    print(f"switch interval {sys.getswitchinterval() * 1000:.1f} ms, ticking thread sleeps "
          f"{TICK * 1000:.0f} ms, {arguments.attempts} calls each")
    print(f"{'call':50} {'build':10} {'items':>7} {'longest gap':>12} {'median gap':>11} "
          f"{'alone':>9} {'beside':>9} {'ratio':>6}")
    for function, settings in LARGE_ANSWERS:
        calls = {name: (lambda solve=getattr(module, function): solve(*settings))
                 for name, module in builds.items()}
        timed_alone = {name: [] for name in builds}
        timed_beside = {name: [] for name in builds}
        longest = {name: [] for name in builds}
        medians = {name: [] for name in builds}
        for _ in range(arguments.attempts):  # in turn, so that a busy moment hits all
            for name, call in calls.items():
                timed_alone[name].append(alone(call))
                took, gaps = beside_a_ticking_thread(call)
                timed_beside[name].append(took)
                longest[name].append(max(gaps))
                medians[name].append(statistics.median(gaps))
        for name, call in calls.items():
            answer = call()
            items = len(answer.final_balances) if function == "odds" else sum(map(len, answer))
            best_alone, best_beside = min(timed_alone[name]), min(timed_beside[name])
            print(f"{function + str(settings):50} {name:10} {items:7} "
                  f"{max(longest[name]) * 1000:9.1f} ms "
                  f"{statistics.median(medians[name]) * 1000:8.1f} ms "
                  f"{best_alone * 1000:6.1f} ms {best_beside * 1000:6.1f} ms "
                  f"{best_beside / best_alone:6.2f}")
        if "baseline" in builds:
            print(f"{'':50} alone, this build / baseline: "
                  f"{min(timed_alone['this build']) / min(timed_alone['baseline']):.3f}")

    print()
    print(f"Small answers, the best of {SMALL_CALLS} calls alone:")
    for settings in SMALL_ANSWERS:
        best = {name: float("inf") for name in builds}
        for _ in range(SMALL_CALLS // 100):  # in turn, a hundred calls at a time
            for name, module in builds.items():
                for _ in range(100):
                    best[name] = min(best[name], alone(lambda: module.odds(*settings)))
        pairs = len(builds["this build"].odds(*settings).final_balances)
        line = "  ".join(f"{name} {seconds * 1e6:7.1f} us" for name, seconds in best.items())
        ratio = (f"  this build / baseline {best['this build'] / best['baseline']:.3f}"
                 if "baseline" in builds else "")
        print(f"  odds{settings} ({pairs} pairs): {line}{ratio}")


if __name__ == "__main__":
    main()
