"""How odds() grows with the span of the settings, against the solve alone, and what the
run-length quantiles would cost: for goal and stop-loss spanning 10^2 to 10^6 base units,
in one process, from one run.

    python3.12 bench/odds_sizes.py [--build-dir build] [--repeats 5]

Per size: odds() (which leaves the quantiles out beyond its budget), the solve alone (a
one-candidate best_base_unit(), which never follows the run length: the tool's solve), their
ratio, whether odds() gave the quantiles, and run_length() (the quantiles at any cost),
timed only where its estimate stays under 3e9 state-spins (about ten seconds here). Each
time is the best of --repeats calls (one call for run_length()).
"""

import sys
import time

from bench_support import argument_parser

SIZES = [10**2, 10**3, 10**4, 10**5, 10**6]
RUN_LENGTH_LIMIT = 3 * 10**9


def settings(span):
    """A base unit of 1, the goal a third of `span` and the stop-loss two thirds."""
    return 1, 2 * span, span // 3, span - span // 3


def best_time(call, repeats):
    times = []
    for _ in range(repeats):
        began = time.perf_counter()
        call()
        times.append(time.perf_counter() - began)
    return min(times)


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.build_dir / "modules"))
    import varnel_odds

    print(f"{'base units':>10} {'odds()':>10} {'solve':>10} {'ratio':>6} {'quantiles':>10} "
          f"{'run_length()':>13}")
    for span in SIZES:
        base_unit, *rest = settings(span)
        odds_time = best_time(lambda: varnel_odds.odds(base_unit, *rest), arguments.repeats)
        solve_time = best_time(lambda: varnel_odds.best_base_unit([base_unit], *rest),
                               arguments.repeats)
        given = varnel_odds.odds(base_unit, *rest).spins_quantiles is not None
        try:
            run_length_time = best_time(lambda: varnel_odds.run_length(
                base_unit, *rest, max_state_spins=RUN_LENGTH_LIMIT), 1)
            run_length = f"{run_length_time * 1000:10.1f} ms"
        except ValueError:
            run_length = f"{'over ' + format(RUN_LENGTH_LIMIT, '.0e'):>13}"
        print(f"{span:>10} {odds_time * 1000:7.2f} ms {solve_time * 1000:7.2f} ms "
              f"{odds_time / solve_time:6.2f} {'given' if given else 'None':>10} {run_length}")


if __name__ == "__main__":
    main()
