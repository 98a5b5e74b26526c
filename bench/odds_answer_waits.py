"""How long another thread waits for the interpreter lock while varnel_odds.odds() solves and
builds its answer, and what building the answer costs, for settings with large answers.

    python3.12 bench/odds_answer_waits.py [--build-dir build] [--attempts 5]

For each setting: the pairs in final_balances; over --attempts calls beside a thread that
sleeps 1 ms and ticks, over and over, that thread's longest gap between two ticks (or a tick
and the call's start or end) and its median gap, worst and median over the calls; then the
call's time alone and beside that thread, the best of --attempts each, timed in turn in one
run, with their ratio.
"""

import statistics
import sys
import threading
import time

from bench_support import argument_parser

TICK = 0.001

# (base unit, balance, goal, stop-loss)
SETTINGS = [
    (0.01, 10000, 1000, 2000),
    (0.01, 30000, 3333, 6667),
]


def parse_arguments():
    parser = argument_parser(__doc__)
    parser.add_argument("--attempts", type=int, default=5)
    return parser.parse_args()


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
    sys.path.insert(0, str(arguments.build_dir / "modules"))
    import varnel_odds

    print(f"switch interval {sys.getswitchinterval() * 1000:.1f} ms, ticking thread sleeps "
          f"{TICK * 1000:.0f} ms, {arguments.attempts} calls each")
    print(f"{'odds(...)':28} {'pairs':>8} {'longest gap':>12} {'median gap':>11} "
          f"{'alone':>9} {'beside':>9} {'ratio':>6}")
    for settings in SETTINGS:
        call = lambda: varnel_odds.odds(*settings)  # noqa: E731
        pairs = len(call().final_balances)
        timed_alone, timed_beside, longest, medians = [], [], [], []
        for _ in range(arguments.attempts):  # in turn, so that a busy moment hits both
            timed_alone.append(alone(call))
            took, gaps = beside_a_ticking_thread(call)
            timed_beside.append(took)
            longest.append(max(gaps))
            medians.append(statistics.median(gaps))
        best_alone, best_beside = min(timed_alone), min(timed_beside)
        print(f"{str(settings):28} {pairs:8} {max(longest) * 1000:9.1f} ms "
              f"{statistics.median(medians) * 1000:8.1f} ms {best_alone * 1000:6.1f} ms "
              f"{best_beside * 1000:6.1f} ms {best_beside / best_alone:6.2f}")


if __name__ == "__main__":
    main()
