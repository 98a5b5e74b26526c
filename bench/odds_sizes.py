"""How odds() and run_length() grow with the span of the settings: for goal and stop-loss
spanning 10^2 to 10^6 base units, in one process, from one run.

    python3.12 bench/odds_sizes.py [--build-dir build] [--repeats 5]

Per size: the solve alone (a one-candidate best_base_unit(), which never computes the run
length: the tool's solve), odds() (the solve, its run-length quantiles and the answer),
whether odds() gave the quantiles, run_length() (the solve and the quantiles at any cost),
and the ratios of run_length() to odds() and of both to the solve. Each time is the
best of --repeats calls.
"""

import sys

from bench_support import argument_parser, best_time

SIZES = [10**2, 10**3, 10**4, 10**5, 10**6]


def settings(span):
    """A base unit of 1, the goal a third of `span` and the stop-loss two thirds."""
    return 1, 2 * span, span // 3, span - span // 3


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.build_dir / "modules"))
    import varnel_odds

    print(f"{'base units':>10} {'solve':>10} {'odds()':>10} {'quantiles':>10} "
          f"{'run_length()':>13} {'rl/odds':>8} {'odds/solve':>10} {'rl/solve':>9}")
    for span in SIZES:
        base_unit, *rest = settings(span)
        solve_time = best_time(lambda: varnel_odds.best_base_unit([base_unit], *rest),
                               arguments.repeats)
        odds_time = best_time(lambda: varnel_odds.odds(base_unit, *rest), arguments.repeats)
        run_length_time = best_time(lambda: varnel_odds.run_length(base_unit, *rest),
                                    arguments.repeats)
        odds = varnel_odds.odds(base_unit, *rest)
        given = odds.spins_quantiles is not None
        print(f"{span:>10} {solve_time * 1000:7.2f} ms {odds_time * 1000:7.2f} ms "
              f"{'given' if given else 'None':>10} {run_length_time * 1000:10.2f} ms "
              f"{run_length_time / odds_time:8.2f} {odds_time / solve_time:10.2f} "
              f"{run_length_time / solve_time:9.2f}")


if __name__ == "__main__":
    main()
