"""What a season costs, measured in one run against what a host already waits for:
varnel_odds.season() against one Varnel_Percentage call of the same setting (its 10000
simulated runs).

    python3.12 bench/season_speed.py [--build-dir build] [--repeats 5]

Each time is the best of --repeats calls.
"""

import time

from bench_support import argument_parser, load_varnel

# (base unit, balance, goal, stop-loss, sessions): a month of daily play, and the finest
# base unit for longer.
SEASONS = [(0.1, 1000, 100, 200, 30), (0.01, 1000, 100, 200, 100)]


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
    varnel = load_varnel(arguments.build_dir)
    import varnel_odds

    print(f"{'season':<34} {'season()':>11} {'Varnel_Percentage':>18} {'ratio':>7}")
    for *settings, sessions in SEASONS:
        season_time = best_time(lambda: varnel_odds.season(*settings, sessions),
                                arguments.repeats)
        estimate_time = best_time(lambda: varnel.Varnel_Percentage(*settings, True),
                                  arguments.repeats)
        label = f"{tuple(settings)}, {sessions} sessions"
        print(f"{label:<34} {season_time * 1e3:8.1f} ms {estimate_time * 1e3:15.1f} ms "
              f"{season_time / estimate_time:7.2f}")


if __name__ == "__main__":
    main()
