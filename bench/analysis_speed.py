"""How fast the offline analysis is: Varnel_Percentage and Varnel_Optimal_Base_Unit of the
built module against the plain Python transcriptions of the same steps (tests/shared/oracles),
timed in one run, on the engine's fastest stream path and on the baseline one
(VARNEL_BASELINE_STREAM=1), with the nanoseconds per simulated spin, how the cost grows with
the work, and how soon a signal ends a long estimate.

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
    """`call` with the engine's stream on `path`: "fastest" or "baseline"."""
    def forced():
        if path == "baseline":
            os.environ["VARNEL_BASELINE_STREAM"] = "1"
        try:
            return call()
        finally:
            os.environ.pop("VARNEL_BASELINE_STREAM", None)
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
    """The best time on each path, the paths taking turns; both must give the same result
    and state. (fastest, baseline, result, state)."""
    fastest, baseline = on_path("fastest", module_call), on_path("baseline", module_call)
    timed(fastest, 1)  # warm caches and branch predictors first
    timed(baseline, 1)
    fast_time = base_time = None
    for _ in range(repeats):
        time_1, result, state = timed(fastest, 1)
        time_2, base_result, base_state = timed(baseline, 1)
        if (result, state) != (base_result, base_state):
            sys.exit(f"{label}: the fastest and the baseline path disagree: "
                     f"{result!r} against {base_result!r}")
        fast_time = time_1 if fast_time is None else min(fast_time, time_1)
        base_time = time_2 if base_time is None else min(base_time, time_2)
    return fast_time, base_time, result, state


def compare(label, module_call, transcribed_call, repeats):
    fast_time, base_time, module_result, module_state = module_times(label, module_call,
                                                                     repeats)
    python_time, python_result, python_state = timed(transcribed_call, 1)
    if (module_result, module_state) != (python_result, python_state):
        sys.exit(f"{label}: the module and the transcription disagree: "
                 f"{module_result!r} against {python_result!r}")
    random.seed(SEED)
    spins = draws_between(random.getstate(), module_state)
    ratio = python_time / fast_time
    print(f"{label:<46} {spins:>11,} {fast_time * 1e3:>8.2f} ms {base_time * 1e3:>8.2f} ms "
          f"{python_time:>7.2f} s {ratio:>6.0f}x {fast_time / spins * 1e9:>6.2f} "
          f"{base_time / spins * 1e9:>6.2f}", flush=True)
    return fast_time, ratio, fast_time / spins * 1e9


def scaling(varnel, repeats):
    """Estimate time and ns per spin as goal / base unit grows, on both paths."""
    print(f"{'Varnel_Percentage':<28} {'goal/base':>9} {'spins':>14} {'fastest':>11} "
          f"{'baseline':>11} {'ns/spin':>7} {'base ns':>7}")
    for amounts in SCALING:
        label = f"{amounts!r}"
        fast_time, base_time, _, state = module_times(
            label, lambda: varnel.Varnel_Percentage(*amounts, True), repeats)
        random.seed(SEED)
        spins = draws_between(random.getstate(), state)
        ratio = amounts[2] / amounts[0]
        print(f"{label:<28} {ratio:>9.0e} {spins:>14,} {fast_time * 1e3:>8.2f} ms "
              f"{base_time * 1e3:>8.2f} ms {fast_time / spins * 1e9:>7.2f} "
              f"{base_time / spins * 1e9:>7.2f}", flush=True)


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
    print("module times: the engine's fastest stream path (AVX2 where the processor has it) "
          "and the baseline one; ratio: the transcription against the fastest")
    print(f"{'call':<46} {'spins':>11} {'fastest':>11} {'baseline':>11} {'python':>9} "
          f"{'ratio':>7} {'ns/spin':>6} {'base':>6}")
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
        (f"estimator >= 1500x the transcription on int and float settings "
         f"(lowest {min(plain):.0f}x)", min(plain) >= 1500),
        (f"<= 1.2 ns a simulated spin for Varnel_Percentage{ESTIMATES[0][1]!r} "
         f"({typical:.2f} ns)", typical <= 1.2),
        (f"12-candidate search under 15 ms ({search_time * 1e3:.2f} ms)", search_time < 0.015),
    ]
    if latency is not None:
        checks.append((f"a signal ends an estimate within 0.1 s ({latency:.4f} s)",
                       latency < 0.1))
    for text, met in checks:
        print(f"{'met   ' if met else 'MISSED'} {text}")
    print(f"(search ratio {search_ratio:.0f}x)")


if __name__ == "__main__":
    main()
