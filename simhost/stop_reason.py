"""Why a live run stopped, in words a player reads: the run's continuation test evaluated as
the plug-in evaluates it, on what the table saw at the end - the final balance and the level
of the stake that was not placed."""

from simhost.game_rules import COVERED_STREETS, STAKE_GROWTH
from simhost.money import to_cents


def level_of_stake(staked, street_unit):
    """The level whose whole stake is ``staked`` cents, with ``street_unit`` cents on each
    street at level 1; None when it is no level's."""
    if not street_unit:
        return None
    street_stake, remainder = divmod(staked, COVERED_STREETS * street_unit)
    level = 1
    while street_stake > 1 and street_stake % STAKE_GROWTH == 0:
        street_stake //= STAKE_GROWTH
        level += 1
    return level if street_stake == 1 and not remainder else None


def next_level(spins):
    """The progression level after ``spins``, a list of (level, won) in order: 1 after a win
    or before any spin, one more than the last level after a loss."""
    if not spins:
        return 1
    level, won = spins[-1]
    return 1 if won else level + 1


GOAL, STOP_LOSS, TABLE_LIMIT = "goal", "stop-loss", "table limit"


def _cents(amount):
    return f"{amount:.2f}"


def first_stop(balance, level, initial_balance, goal, stop_loss, base_unit, street_limit):
    """The first of the three stop conditions that holds, as (GOAL, STOP_LOSS or TABLE_LIMIT,
    the sentence); (None, None) when none does (the run would have played on)."""
    if not balance < initial_balance + goal:
        return GOAL, f"the goal {initial_balance + goal:.2f} was reached."
    stake = round(COVERED_STREETS * STAKE_GROWTH**(level - 1) * base_unit, 2)
    stop_loss_line = initial_balance - stop_loss
    # Where the cents would hide the difference that decided, the amounts are shown in full.
    if not balance >= stop_loss_line + stake:
        hidden = _cents(balance) == _cents(stop_loss_line + stake)
        line = repr(stop_loss_line) if hidden else _cents(stop_loss_line)
        return STOP_LOSS, (f"the next stake {_cents(stake)} would take the balance "
                           f"{_cents(balance)} below the stop-loss line {line}.")
    street_stake = STAKE_GROWTH**(level - 1) * base_unit
    if not street_stake <= street_limit:
        show = repr if _cents(street_stake) == _cents(street_limit) else _cents
        return TABLE_LIMIT, (f"the next per-street stake {show(street_stake)} is above the "
                             f"table limit {show(street_limit)}.")
    return None, None


UNREADABLE_LEVELS = "the levels of the stakes cannot be read from the table."


class SpinTally:
    """What the table saw of a live run, spin by spin: each spin's level and result, and the
    table's own account (the start, less every felt, plus every payout), in cents."""

    def __init__(self, base_unit, initial_balance):
        self.street_unit = to_cents(base_unit)
        self.initial_account = self.account = to_cents(initial_balance)
        self.played = []  # (level, won) of each spin; level None when the stake is no level's

    @property
    def spins(self):
        return len(self.played)

    def add(self, bet):
        """Counts the spin of ``bet``; returns its level."""
        level = level_of_stake(bet.staked, self.street_unit)
        self.played.append((level, bool(bet.paid)))
        self.account += bet.paid - bet.staked
        return level

    def why_it_stopped(self, final_balance, initial_balance, goal, stop_loss, base_unit,
                       street_limit):
        """The stop condition the run met, from its saved final balance and the levels the
        table saw: (its kind or None, the sentence)."""
        if any(level is None for level, _ in self.played):
            return None, UNREADABLE_LEVELS
        kind, sentence = first_stop(final_balance, next_level(self.played), initial_balance,
                                    goal, stop_loss, base_unit, street_limit)
        return kind, sentence or "none of its three conditions holds."
