"""How soon Ctrl-C is taken, and how long another thread waits, during the loops of the
built module that can run long without bytecode; and what the hand-overs of the
interpreter lock cost an estimate.

    python3.12 bench/long_loops.py [--build-dir build] [--attempts 5]

For each loop a SIGALRM is due 0.2 s into the call, with a handler that raises, while a
thread sleeps 5 ms and ticks, over and over. Printed per loop, over --attempts calls: the
handler's delay after the signal (worst), and the ticking thread's longest and median gap
between two ticks, or a tick and the call's start or interrupt (worst of the longest, median
of the medians). A plain Python loop shows what the interpreter itself gives.

The cost: two estimates timed alone and beside another thread that is idle, sleeping, busy
with Python code or drawing from the shared generator, five of each in turn, the best of
each and its ratio to alone, from one run, with the other thread's longest pause.
"""

import itertools
import random
import statistics
import subprocess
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

    print()
    print("The estimate beside another thread, best of 5 calls, as a ratio to the estimate alone;")
    print("the other thread's longest pause during the calls (its loop marks the time at each "
          "pass):")
    for settings in ((0.1, 1000, 100, 200), (0.01, 1000, 100, 200)):
        estimate = lambda: varnel.Varnel_Percentage(*settings, True)  # noqa: E731
        estimate()
        timed = {kind: [] for kind in ("alone", "busy process", *OTHER_THREADS)}
        pauses = {kind: 0.0 for kind in OTHER_THREADS}
        for _ in range(5):  # in turn, so that a busy moment of the machine hits all
            timed["alone"].append(duration(estimate))
            timed["busy process"].append(beside_a_busy_process(estimate))
            for kind, loop in OTHER_THREADS.items():
                took, pause = beside_a_thread(estimate, loop)
                timed[kind].append(took)
                pauses[kind] = max(pauses[kind], pause)
        alone = min(timed["alone"])
        print(f"  estimate {settings}: alone {alone * 1000:.1f} ms")
        machine = min(timed["busy process"])
        print(f"    {'beside a busy process':31} {machine * 1000:8.1f} ms  x{machine / alone:.2f}"
              "  (no lock shared: what the machine itself costs)")
        held = c_call_of(alone)
        held_alone = min(duration(held) for _ in range(5))
        held_busy = min(beside_a_thread(held, busy_thread)[0] for _ in range(5))
        print(f"    {'C code holding the lock':31} {held_busy * 1000:8.1f} ms  "
              f"x{held_busy / held_alone:.2f}  (alone {held_alone * 1000:.1f} ms, beside a busy "
              "thread: the switch after any call)")
        for kind in OTHER_THREADS:
            best = min(timed[kind])
            pause = "" if kind == "idle" else f", its longest pause {pauses[kind] * 1000:.1f} ms"
            print(f"    with {kind + ' thread':26} {best * 1000:8.1f} ms  "
                  f"x{best / alone:.2f}{pause}")


def idle_thread(stop, marks):
    stop.wait()


def sleeping_thread(stop, marks):
    while not stop.is_set():
        time.sleep(0.001)
        marks.append(time.perf_counter())


def busy_thread(stop, marks):
    while not stop.is_set():
        for _ in range(100):
            pass
        marks.append(time.perf_counter())


def drawing_thread(stop, marks):
    while not stop.is_set():
        for _ in range(20):
            random.randint(0, 36)
        marks.append(time.perf_counter())


OTHER_THREADS = {
    "idle": idle_thread,          # a user-interface thread waiting for events
    "sleeping": sleeping_thread,  # one that wakes every millisecond
    "busy": busy_thread,          # a pure-Python loop
    "drawing": drawing_thread,    # one that draws from the shared generator too
}


def c_call_of(length):
    """A call of C code that holds the lock for about `length` seconds and runs no bytecode."""
    count = 10**6
    while duration(lambda: sum(range(count))) < length:
        count *= 2
    count = int(count * length / duration(lambda: sum(range(count))))
    return lambda: sum(range(count))


def beside_a_busy_process(call):
    """call()'s duration while another process loops in Python."""
    other = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    time.sleep(0.05)
    try:
        return duration(call)
    finally:
        other.kill()
        other.wait()


def beside_a_thread(call, loop):
    """call()'s duration with `loop` running in another thread, and that thread's longest
    pause between two marks inside the call's window."""
    stop = threading.Event()
    marks = []
    other = threading.Thread(target=loop, args=(stop, marks))
    other.start()
    time.sleep(0.02)
    try:
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        stop.set()
        other.join()
    inside = [start, *(mark for mark in marks if start < mark < end), end]
    return end - start, max(later - earlier for earlier, later in zip(inside, inside[1:]))


if __name__ == "__main__":
    main()
