"""What a season and a map of the settings cost, measured in one run against what a host
already waits for: varnel_odds.season() against one Varnel_Percentage call of the same
setting (its 10000 simulated runs), and varnel_odds.odds_map() of 40 goals by 40
stop-losses, on the machine's cores, against the 1600 odds() calls of its cells
(bench/odds_benchmark's BM_Map* give the map's shared work on one thread).

    python3.12 bench/season_speed.py [--build-dir build] [--repeats 5]

Each time is the best of --repeats calls (the 1600 odds() calls: one round of them). The
map's cells are checked against the calls' answers.
"""

import os
import time

from bench_support import argument_parser, best_time, load_varnel

# (base unit, balance, goal, stop-loss, sessions): a month of daily play, and the finest
# base unit for longer.
SEASONS = [(0.1, 1000, 100, 200, 30), (0.01, 1000, 100, 200, 100)]
# The map: 40 goals by 40 stop-losses at base unit 0.1 and balance 500.
MAP_BASE = (0.1, 500)
GOALS = [5 * step for step in range(1, 41)]
STOP_LOSSES = [10 * step for step in range(1, 41)]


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

    began = time.perf_counter()
    answers = [[varnel_odds.odds(*MAP_BASE, goal, stop_loss) for stop_loss in STOP_LOSSES]
               for goal in GOALS]
    calls_time = time.perf_counter() - began
    rows = varnel_odds.odds_map(*MAP_BASE, GOALS, STOP_LOSSES)
    if any(tuple(cell) != tuple(odds[:5]) for row, answer in zip(rows, answers)
           for cell, odds in zip(row, answer)):
        raise SystemExit("a cell differs from its odds() call")
    map_time = best_time(lambda: varnel_odds.odds_map(*MAP_BASE, GOALS, STOP_LOSSES),
                         arguments.repeats)
    print(f"\nmap of {len(GOALS)} x {len(STOP_LOSSES)} at {MAP_BASE}: goals {GOALS[0]} to "
          f"{GOALS[-1]}, stop-losses {STOP_LOSSES[0]} to {STOP_LOSSES[-1]}")
    print(f"{'1600 odds() calls':<34} {calls_time * 1e3:8.1f} ms")
    print(f"{'odds_map(), ' + str(os.cpu_count()) + ' cores':<34} {map_time * 1e3:8.1f} ms "
          f"{map_time / calls_time:7.3f} of the calls")


if __name__ == "__main__":
    main()
