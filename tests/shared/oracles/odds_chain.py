"""The progression's run written out as plain Python, with the stake growth as a parameter:
the simulator's steps in floats and round(), the live run's table-maximum clause, and a
multiplier in place of the growth of the stakes after each loss (the covered streets and the
payout of a winning street stay as they are).

Three ways to use it: every spin sequence enumerated with exact rational probabilities, the
share of the runs ended after each spin count in exact whole numbers, and single runs
against a random generator for a Monte Carlo estimate."""

import collections
from fractions import Fraction

from simhost.game_rules import COVERED_STREETS, STAKE_GROWTH, STREET_PAYOUT

# Three numbers to a street, on a wheel of 37 pockets.
WIN = Fraction(3 * COVERED_STREETS, 37)
LOSS = 1 - WIN
QUANTILE_SHARES = (Fraction(1, 2), Fraction(9, 10), Fraction(99, 100))


def bet_amount(counter, base_unit, multiplier):
    """round(COVERED_STREETS * multiplier**(counter - 1) * base_unit, 2): the covered streets,
    each staking multiplier**(counter - 1) base units."""
    return round(COVERED_STREETS * multiplier**(counter - 1) * base_unit, 2)


def ending(balance, counter, target, floor, base_unit, table_max, multiplier):
    """The condition of the continuation test that fails before the next spin, if any."""
    if not balance < target:
        return "goal"
    if not balance >= floor + bet_amount(counter, base_unit, multiplier):
        return "stop_loss"
    if table_max is not None and not multiplier**(counter - 1) * base_unit <= table_max:
        return "table_limit"
    return None


def entry_settings(balance, goal, stop_loss):
    """The start balance, the target and the floor, rounded on entry as the simulator does."""
    initial_balance = round(balance, 2)
    start = round(initial_balance, 2)
    return start, initial_balance + round(goal, 2), initial_balance - round(stop_loss, 2)


def spin(balance, counter, base_unit, multiplier, won):
    stake = bet_amount(counter, base_unit, multiplier)
    balance = round(balance - stake, 2)
    if won:
        return round(balance + (STREET_PAYOUT + 1) * (stake / COVERED_STREETS), 2), 1
    return balance, counter + 1


def exact_odds(base_unit, balance, goal, stop_loss, table_max=None, multiplier=STAKE_GROWTH,
               unfinished_bound=Fraction(1, 10**16)):
    """Every spin sequence, those that reach the same (balance, counter) merged, followed
    until the runs still going weigh less than unfinished_bound. Returns the ended shares by
    reason, the final balances, the expected spins, the spin counts by which the quantile
    shares of the runs have ended, and the weight left unfinished."""
    start, target, floor = entry_settings(balance, goal, stop_loss)
    going = {(start, 1): Fraction(1)}
    ended = collections.Counter({"goal": Fraction(0), "stop_loss": Fraction(0),
                                 "table_limit": Fraction(0)})
    final_balances = collections.Counter()
    spins = Fraction(0)
    quantiles = []
    ended_share = Fraction(0)
    spin_count = 0
    while sum(going.values()) >= unfinished_bound:
        following = collections.Counter()
        for (balance_now, counter), weight in going.items():
            stop = ending(balance_now, counter, target, floor, base_unit, table_max, multiplier)
            if stop:
                ended[stop] += weight
                final_balances[balance_now] += weight
                ended_share += weight
                continue
            spins += weight
            following[spin(balance_now, counter, base_unit, multiplier, True)] += weight * WIN
            following[spin(balance_now, counter, base_unit, multiplier, False)] += weight * LOSS
        while len(quantiles) < len(QUANTILE_SHARES) and \
                ended_share >= QUANTILE_SHARES[len(quantiles)]:
            quantiles.append(spin_count)
        going = following
        spin_count += 1
    return ended, final_balances, spins, tuple(quantiles), sum(going.values())


def ended_by_spin(base_unit, balance, goal, stop_loss, table_max=None, multiplier=STAKE_GROWTH):
    """The runs' ends spin by spin, as exact_odds follows them, in whole numbers: for s = 0,
    1, ... the triple (ended, whole, states), where ended / whole is the share of the runs
    that have ended within s spins (whole is 37**s) and states the number of (balance,
    counter) states with runs in them at s spins. Stops once every run has ended. Each
    state's ending and successors are worked out once."""
    start, target, floor = entry_settings(balance, goal, stop_loss)
    assert WIN.denominator == LOSS.denominator
    successors = {}

    def after(state):
        if state not in successors:
            stop = ending(*state, target, floor, base_unit, table_max, multiplier)
            successors[state] = None if stop else (spin(*state, base_unit, multiplier, True),
                                                   spin(*state, base_unit, multiplier, False))
        return successors[state]

    going = {(start, 1): 1}
    ended, whole = 0, 1
    while True:
        following = collections.Counter()
        for state, weight in going.items():
            if (next_states := after(state)) is None:
                ended += weight
            else:
                following[next_states[0]] += weight * WIN.numerator
                following[next_states[1]] += weight * LOSS.numerator
        yield ended, whole, len(going)
        if not following:
            return
        going = following
        ended, whole = ended * WIN.denominator, whole * WIN.denominator


def play_run(base_unit, balance, goal, stop_loss, table_max, multiplier, randint):
    """One run against randint(0, 36); the reason it ended."""
    start, target, floor = entry_settings(balance, goal, stop_loss)
    balance_now, counter = start, 1
    while not (stop := ending(balance_now, counter, target, floor, base_unit, table_max,
                              multiplier)):
        balance_now, counter = spin(balance_now, counter, base_unit, multiplier,
                                    4 <= randint(0, 36) <= 36)
    return stop
