"""How soon Ctrl-C is taken, and how long another thread waits, during the loops of the
built module that can run long without bytecode; and what the hand-overs of the
interpreter lock cost an estimate.

    python3.12 bench/long_loops.py [--build-dir build] [--attempts 5]

For each loop a SIGALRM is due 0.2 s into the call, with a handler that raises, while a
thread sleeps 5 ms and ticks, over and over. Printed per loop, over --attempts calls: the
handler's delay after the signal (worst), and the ticking thread's longest and median gap
between two ticks, or a tick and the call's start or interrupt (worst of the longest, median
of the medians). A plain Python loop shows what the interpreter itself gives.

The cost: the same estimate timed alone and with an idle second thread (one that sleeps in
a wait, the way a host's user-interface thread waits for events), seven of each in turn,
the best of each and their ratio, from one run.
"""

import itertools
import statistics
import sys
import threading
import time
import types

from bench_support import argument_parser, load_varnel
from interrupted_call import SIGNAL_DUE, TICK, interrupted


def parse_arguments():
    parser = argument_parser(__doc__)
    parser.add_argument("--attempts", type=int, default=5)
    return parser.parse_args()


def plain_python_loop():
    total = 0
    while True:
        for i in range(1000):
            total += i


class QuietWindow:
    def __init__(self, *args):
        pass


class StillClock:
    def time(self):
        return 0.0

    def sleep(self, seconds):
        pass


def loops(varnel):
    """name -> (set-up, call): each set-up binds what its loop needs and returns an undo."""
    def bind(**names):
        saved = dict(vars(varnel))
        vars(varnel).update(names)

        def undo():
            vars(varnel).clear()
            vars(varnel).update(saved)
        return undo

    zeros = bytes(3 * 10**8)
    operations = ["is_light", "mute", "speak_message", "max_bets", "can_I_bet",
                  "click_at_repeat", "optimize_bet_placement", "find_best_combination",
                  "click_at_base_unit", "click_on_triple", "click_at_double",
                  "bet_time_closed", "result_check", "format_time", "save_balance",
                  "save_data", "send_email"]

    def table():
        script = itertools.cycle(["Not the old way", (zeros, zeros)])  # one spin a call
        answers = dict(is_light=False, can_I_bet=True, max_bets=(1, 500, 10**6))

        def operation(name):
            return lambda *args: (next(script) if name == "optimize_bet_placement"
                                  else answers.get(name))
        return types.SimpleNamespace(**{name: operation(name) for name in operations})

    candidates = range(10**9, 10**9 + 2 * 10**7)
    return {
        "plain Python loop (reference)": (lambda: (lambda: None), plain_python_loop),
        "estimate on the engine": (
            lambda: (lambda: None),
            lambda: varnel.Varnel_Percentage(1, 1000000, 100000, 200000, True)),
        "betting plan of 3e8 zero steps": (
            lambda: bind(Dravik=table(), sparkel=types.SimpleNamespace(Sparkel=QuietWindow),
                         time=StillClock()),
            lambda: varnel.Varnel_Strategy("Casino", "Table", "EUR", 1, 1000, 10, 500, 7,
                                           "player@example.org", "v9", False)),
        "search over 2e7 ineligible candidates": (
            lambda: bind(Dravik=types.SimpleNamespace(get_base_units=lambda *a: candidates),
                         print=lambda *args: None),
            lambda: varnel.Varnel_Optimal_Base_Unit("Casino", "Table", "EUR", 1000, 10, 200)),
        "generic run, randint a C builtin": (
            lambda: bind(random=types.SimpleNamespace(randint=max)),
            lambda: varnel.Varnel_Simulator(1, 1000, 10**9, 200)),
    }


def duration(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    arguments = parse_arguments()
    varnel = load_varnel(arguments.build_dir)
    print(f"switch interval {sys.getswitchinterval() * 1000:.1f} ms, ticking thread sleeps "
          f"{TICK * 1000:.0f} ms, signal due {SIGNAL_DUE} s into the call, "
          f"{arguments.attempts} calls each")
    print(f"{'loop':40} {'signal taken after':>19} {'longest gap':>12} {'median gap':>11}")
    for name, (set_up, call) in loops(varnel).items():
        undo = set_up()
        try:
            results = [interrupted(call) for _ in range(arguments.attempts)]
        finally:
            undo()
        if any(raised is None for raised, _, _ in results):
            print(f"{name:40} ended before the signal")
            continue
        latency = max(latency for _, latency, _ in results)
        longest = max(max(gaps) for _, _, gaps in results)
        median = statistics.median(statistics.median(gaps) for _, _, gaps in results)
        print(f"{name:40} {latency * 1000:16.2f} ms {longest * 1000:9.1f} ms "
              f"{median * 1000:8.1f} ms")

    estimate = lambda: varnel.Varnel_Percentage(1, 100000, 10000, 20000, True)  # noqa: E731
    alone, with_idle_thread = [], []
    for _ in range(7):  # alternating, so that a busy moment of the machine hits both
        alone.append(duration(estimate))
        idle = threading.Event()
        waiting = threading.Thread(target=idle.wait)
        waiting.start()
        try:
            with_idle_thread.append(duration(estimate))
        finally:
            idle.set()
            waiting.join()
    print(f"estimate (1, 100000, 10000, 20000), best of 7: alone {min(alone):.3f} s, with an "
          f"idle thread {min(with_idle_thread):.3f} s, ratio "
          f"{min(with_idle_thread) / min(alone):.3f}")

if __name__ == "__main__":
    main()
