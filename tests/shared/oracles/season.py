"""A season of runs in exact rational arithmetic, for whole-number settings (where every
amount of a run is a whole number, so the run's floats are exact): one run's distribution of
final balances from the expected visits of its level-1 balances, solved by Gaussian
elimination in Fractions, and the season session by session from every bankroll it reaches,
each run from that bankroll solved anew, with the sessions that may not start keeping their
bankroll."""

import collections
import functools
from fractions import Fraction

from oracles.odds_chain import LOSS, WIN, ending, entry_settings, spin
from simhost.game_rules import STAKE_GROWTH

BANKROLL_SHARES = (Fraction(5, 100), Fraction(25, 100), Fraction(50, 100), Fraction(75, 100),
                   Fraction(95, 100))


def _solve(matrix, right):
    """x with matrix x = right, by elimination over the rows' nonzero entries (dicts)."""
    rows = [dict(row) for row in matrix]
    right = list(right)
    count = len(rows)
    for pivot in range(count):
        pivot_value = rows[pivot][pivot]
        for row in range(pivot + 1, count):
            factor = rows[row].get(pivot)
            if not factor:
                continue
            factor /= pivot_value
            for column, value in rows[pivot].items():
                rows[row][column] = rows[row].get(column, 0) - factor * value
            right[row] -= factor * right[pivot]
    solution = [Fraction(0)] * count
    for row in reversed(range(count)):
        total = right[row] - sum(value * solution[column]
                                 for column, value in rows[row].items() if column > row)
        solution[row] = total / rows[row][row]
    return solution


@functools.lru_cache(maxsize=None)
def run_distribution(base_unit, balance, goal, stop_loss, table_max=None,
                     multiplier=STAKE_GROWTH):
    """{final balance: exact probability} and P(goal) of one run, the balances as ints."""
    start, target, floor = entry_settings(balance, goal, stop_loss)
    if ending(start, 1, target, floor, base_unit, table_max, multiplier):
        stop = ending(start, 1, target, floor, base_unit, table_max, multiplier)
        return {int(start): Fraction(1)}, Fraction(int(stop == "goal"))
    # Each level-1 balance's cycle: (probability, landing, ended there) per outcome.
    states = [start]
    index = {start: 0}
    cycles = []
    for state in states:
        outcomes = []
        balance_now, counter, weight = state, 1, Fraction(1)
        while not ending(balance_now, counter, target, floor, base_unit, table_max, multiplier):
            won, _ = spin(balance_now, counter, base_unit, multiplier, True)
            outcomes.append((weight * WIN, won, ending(won, 1, target, floor, base_unit,
                                                       table_max, multiplier)))
            balance_now, counter = spin(balance_now, counter, base_unit, multiplier, False)
            weight *= LOSS
        outcomes.append((weight, balance_now,
                         ending(balance_now, counter, target, floor, base_unit, table_max,
                                multiplier)))
        cycles.append(outcomes)
        for _, landing, stop in outcomes:
            if stop is None and landing not in index:
                index[landing] = len(states)
                states.append(landing)
    # Expected visits v: v = e_start + Q^T v.
    matrix = [{row: Fraction(1)} for row in range(len(states))]
    for source, outcomes in enumerate(cycles):
        for weight, landing, stop in outcomes:
            if stop is None:
                row = matrix[index[landing]]
                row[source] = row.get(source, 0) - weight
    visits = _solve(matrix, [Fraction(int(row == 0)) for row in range(len(states))])
    finals = collections.Counter()
    p_goal = Fraction(0)
    for source, outcomes in enumerate(cycles):
        for weight, landing, stop in outcomes:
            if stop is not None:
                finals[int(landing)] += visits[source] * weight
                if stop == "goal":
                    p_goal += visits[source] * weight
    return dict(finals), p_goal


def season(base_unit, balance, goal, stop_loss, sessions, table_max=None,
           multiplier=STAKE_GROWTH):
    """The exact season: (P(every session won), P(ahead), P(ruined), expected final
    bankroll, {final bankroll: probability}, [per session: the bankrolls at the shares])."""
    playing = {int(balance): Fraction(1)}
    ended = collections.Counter()
    quantile_rows = []
    for session in range(1, sessions + 1):
        after = collections.Counter()
        for bankroll, weight in playing.items():
            finals, _ = run_distribution(base_unit, bankroll, goal, stop_loss, table_max,
                                         multiplier)
            for final, probability in finals.items():
                after[final] += weight * probability
        quantile_rows.append(_quantiles(after + ended))
        playing = {}
        for bankroll, weight in after.items():
            if session < sessions and bankroll < stop_loss:
                ended[bankroll] += weight  # the next session may not start
            else:
                playing[bankroll] = weight
    finals = collections.Counter(playing) + ended
    return (_every_won(base_unit, balance, goal, stop_loss, sessions, table_max, multiplier),
            sum((weight for bankroll, weight in finals.items() if bankroll > balance),
                Fraction(0)),
            sum(ended.values(), Fraction(0)),
            sum((bankroll * weight for bankroll, weight in finals.items()), Fraction(0)),
            dict(finals), quantile_rows)


def _every_won(base_unit, balance, goal, stop_loss, sessions, table_max, multiplier):
    """P(every session reaches its goal), following only the bankrolls of won sessions."""
    reached = {int(balance): Fraction(1)}
    for _ in range(sessions):
        after = collections.Counter()
        for bankroll, weight in reached.items():
            _, target, _ = entry_settings(bankroll, goal, stop_loss)
            finals, _ = run_distribution(base_unit, bankroll, goal, stop_loss, table_max,
                                         multiplier)
            for final, probability in finals.items():
                if final >= target:
                    after[final] += weight * probability
        reached = after
    return sum(reached.values(), Fraction(0))


def _quantiles(distribution):
    row = []
    share = Fraction(0)
    for bankroll in sorted(distribution):
        share += distribution[bankroll]
        while len(row) < len(BANKROLL_SHARES) and share >= BANKROLL_SHARES[len(row)]:
            row.append(bankroll)
    return row
