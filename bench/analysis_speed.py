"""How fast the offline analysis is: Varnel_Percentage and Varnel_Optimal_Base_Unit of the
built module against the plain Python transcriptions of the same steps (tests/shared/oracles),
timed in one run, on each of the engine's stream paths (forced by VARNEL_STREAM_PATH; a path
this machine lacks runs the next one below it), with the nanoseconds per simulated spin,
how the cost grows with the work, and how soon a signal ends a long estimate.

    python3.12 bench/analysis_speed.py [--build-dir build] [--repeats 10]

All sides start from the same seed and must end with the same result and the same state of
the random generator. The module's time is the best of --repeats calls on each path, the
transcription's one call (it takes seconds). Spins are counted afterwards from the
generator's states: every spin is one draw of randint(0, 36).
"""

import contextlib
import io
import os
import random
import signal
import sys
import time

from bench_support import argument_parser, load_varnel
from stream_paths import NAMES as PATHS  # fastest first

ESTIMATES = [
    ("int", (1, 1000, 100, 200)),
    ("float", (1.0, 1000.0, 100.0, 200.0)),
    ("mixed", (0.5, 1000, 100, 500)),
    ("int", (1, 10000, 1000, 2000)),
]
# Goal / base unit from 10^2 to 10^6 at balance 1000 and stop-loss 200: the wins a run needs.
SCALING = [
    (1, 1000, 100, 200),
    (0.1, 1000, 100, 200),
    (0.01, 1000, 100, 200),
    (0.01, 1000, 1000, 200),
    (0.01, 1000, 10000, 200),
]
SEARCH_SETTINGS = (1000, 100, 200)
SEARCH_CANDIDATES = [0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50]
SEED = 20240917


def parse_arguments():
    parser = argument_parser(__doc__)
    parser.add_argument("--repeats", type=int, default=10)
    return parser.parse_args()


# A byte table that keeps the top bytes of the outputs a randint(0, 36) redraws: an output
# is a draw when its top 6 bits are below 37, that is its top byte below 37 << 2.
REDRAWN_TOP_BYTES = bytes(range(37 << 2))


def draws_between(start, end):
    """The draws of randint(0, 36) that lead from one generator state to another."""
    generator = random.Random()
    generator.setstate((start[0], start[1][:624] + (0,), start[2]))
    index = start[1][624]
    count = 0
    while True:
        block = generator.getrandbits(32 * 624)  # all outputs of the current block of words
        last = generator.getstate()[1][:624] == end[1][:624]
        stop = end[1][624] if last else 624
        # Output i is bytes 4i to 4i + 3, little-endian: its top byte is byte 4i + 3.
        top_bytes = block.to_bytes(4 * 624, "little")[4 * index + 3:4 * stop:4]
        count += len(top_bytes) - len(top_bytes.translate(None, REDRAWN_TOP_BYTES))
        if last:
            return count
        index = 0


def on_path(path, call):
    """`call` with the engine's stream forced to `path`."""
    def forced():
        os.environ["VARNEL_STREAM_PATH"] = path
        try:
            return call()
        finally:
            os.environ.pop("VARNEL_STREAM_PATH", None)
    return forced


def timed(call, repeats):
    """(best seconds, result, generator state after): each call from the same seed, its
    printed lines put aside."""
    best = None
    for _ in range(repeats):
        random.seed(SEED)
        with contextlib.redirect_stdout(io.StringIO()):
            begin = time.perf_counter()
            result = call()
            seconds = time.perf_counter() - begin
        best = seconds if best is None else min(best, seconds)
    return best, result, random.getstate()


def module_times(label, module_call, repeats):
    """The best time on each path, the paths taking turns; all must give the same result
    and state. ({path: seconds}, result, state)."""
    calls = {path: on_path(path, module_call) for path in PATHS}
    for call in calls.values():
        timed(call, 1)  # warm caches and branch predictors first
    times = {}
    outcomes = set()
    for _ in range(repeats):
        for path, call in calls.items():
            seconds, result, state = timed(call, 1)
            outcomes.add((result, state))
            times[path] = min(times.get(path, seconds), seconds)
    if len(outcomes) != 1:
        sys.exit(f"{label}: the paths disagree: {sorted(result for result, _ in outcomes)!r}")
    (result, state), = outcomes
    return times, result, state


def compare(label, module_call, transcribed_call, repeats):
    times, module_result, module_state = module_times(label, module_call, repeats)
    python_time, python_result, python_state = timed(transcribed_call, 1)
    if (module_result, module_state) != (python_result, python_state):
        sys.exit(f"{label}: the module and the transcription disagree: "
                 f"{module_result!r} against {python_result!r}")
    random.seed(SEED)
    spins = draws_between(random.getstate(), module_state)
    fastest = times[PATHS[0]]
    ratio = python_time / fastest
    per_path = " ".join(f"{times[path] / spins * 1e9:>8.2f}" for path in PATHS)
    print(f"{label:<46} {spins:>11,} {fastest * 1e3:>8.2f} ms {python_time:>7.2f} s "
          f"{ratio:>6.0f}x {per_path}", flush=True)
    return fastest, ratio, fastest / spins * 1e9


def scaling(varnel, repeats):
    """Estimate time and ns per spin on each path as goal / base unit grows."""
    per_path = " ".join(f"{path:>8}" for path in PATHS)
    print(f"{'Varnel_Percentage':<28} {'goal/base':>9} {'spins':>14} {'fastest':>11}  "
          f"ns/spin: {per_path}")
    for amounts in SCALING:
        label = f"{amounts!r}"
        times, _, state = module_times(
            label, lambda: varnel.Varnel_Percentage(*amounts, True), repeats)
        random.seed(SEED)
        spins = draws_between(random.getstate(), state)
        ratio = amounts[2] / amounts[0]
        nanoseconds = " ".join(f"{times[path] / spins * 1e9:>8.2f}" for path in PATHS)
        print(f"{label:<28} {ratio:>9.0e} {spins:>14,} {times[PATHS[0]] * 1e3:>8.2f} ms  "
              f"         {nanoseconds}", flush=True)


LONG_ESTIMATE = (0.01, 10000, 100, 2000)  # about a hundred million spins


def interrupt_latency(varnel, trials=5, delay=0.05):
    """The longest time from a SIGALRM to the end of the estimate it interrupts."""
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    worst = 0.0
    try:
        for _ in range(trials):
            random.seed(SEED)
            begin = time.perf_counter()
            signal.setitimer(signal.ITIMER_REAL, delay)
            try:
                varnel.Varnel_Percentage(*LONG_ESTIMATE, True)
            except KeyboardInterrupt:
                worst = max(worst, time.perf_counter() - begin - delay)
            else:
                sys.exit("the estimate ended before the signal came")
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
    finally:
        signal.signal(signal.SIGALRM, previous)
    return worst


def main():
    arguments = parse_arguments()
    varnel = load_varnel(arguments.build_dir)
    from hoststubs import recorder
    from oracles.analysis import optimal_base_unit, percentage
    from oracles.simulator import simulate

    def transcribed_simulator(*amounts):
        return simulate(*amounts, randint=random.randint)

    def transcribed_estimator(*args):
        return percentage(*args, simulator=transcribed_simulator)

    print(f"CPython {sys.version.split()[0]}, {varnel.__file__}")
    print("module time: the engine's fastest stream path; ratio: the transcription against "
          "it; then the nanoseconds a spin on each path")
    per_path = " ".join(f"{path:>8}" for path in PATHS)
    print(f"{'call':<46} {'spins':>11} {'fastest':>11} {'python':>9} {'ratio':>7} {per_path}")
    figures = []
    for kind, amounts in ESTIMATES:
        label = f"Varnel_Percentage{amounts!r}"
        figures.append((kind, *compare(
            label, lambda: varnel.Varnel_Percentage(*amounts, True),
            lambda: transcribed_estimator(*amounts, True), arguments.repeats)))

    recorder.reset(get_base_units=SEARCH_CANDIDATES)
    host = ("Casino", "Table", "EUR")
    search_time, search_ratio, _ = compare(
        f"Varnel_Optimal_Base_Unit, {len(SEARCH_CANDIDATES)} candidates",
        lambda: varnel.Varnel_Optimal_Base_Unit(*host, *SEARCH_SETTINGS),
        lambda: optimal_base_unit(*host, *SEARCH_SETTINGS,
                                  get_base_units=lambda *args: SEARCH_CANDIDATES,
                                  estimator=transcribed_estimator), arguments.repeats)
    if hasattr(signal, "setitimer"):
        latency = interrupt_latency(varnel)
        print(f"a SIGALRM ends Varnel_Percentage{LONG_ESTIMATE!r} within "
              f"{latency * 1e3:.2f} ms (worst of 5)")
    else:
        latency = None
        print("no signal.setitimer here: the time a signal takes is not measured")

    print()
    scaling(varnel, max(1, arguments.repeats // 3))
    print()
    plain = [ratio for kind, _, ratio, _ in figures if kind in ("int", "float")]
    typical = figures[0][3]  # Varnel_Percentage(1, 1000, 100, 200)
    checks = [
        (f"estimator >= 1800x the transcription on int and float settings "
         f"(lowest {min(plain):.0f}x)", min(plain) >= 1800),
        (f"<= 0.95 ns a simulated spin for Varnel_Percentage{ESTIMATES[0][1]!r} "
         f"({typical:.2f} ns)", typical <= 0.95),
        (f"12-candidate search under 10 ms ({search_time * 1e3:.2f} ms)", search_time < 0.010),
    ]
    if latency is not None:
        checks.append((f"a signal ends an estimate within 0.1 s ({latency:.4f} s)",
                       latency < 0.1))
    for text, met in checks:
        print(f"{'met   ' if met else 'MISSED'} {text}")
    print(f"(search ratio {search_ratio:.0f}x)")


if __name__ == "__main__":
    main()
