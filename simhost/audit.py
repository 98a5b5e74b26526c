"""Checks every spin's felt against the stake the plug-in deducted for it.

The plug-in keeps its own balance and shows it to the host only in the balance history it
saves at the end: the balance before each bet, then the final one. Step j of that history
(balance before bet j to balance before bet j+1) is therefore spin j's stake and payout as
the plug-in counted them, and the felt of the table's j-th bet must hold that stake, one
eleventh on each of the eleven streets it covers.
"""

import dataclasses

from simhost.game_rules import COVERED_STREETS
from simhost.money import format_cents, to_cents


@dataclasses.dataclass
class SpinCheck:
    spin: int
    round: int
    number: int
    felt: int
    deducted: int
    differences: list


def deducted_stake(before, after, won):
    """The stake in cents behind one step of the balance history: a loss keeps nothing back,
    a win on a street returns the stake and one eleventh of it more."""
    if won:
        return COVERED_STREETS * to_cents(round(after - before, 2))
    return to_cents(round(before - after, 2))


def felt_differences(stakes, deducted):
    """What is wrong with ``stakes`` (street: cents) for a deduction of ``deducted`` cents."""
    differences = []
    felt = sum(stakes.values())
    if felt != deducted:
        differences.append(f"the felt holds {format_cents(felt)}, "
                           f"the plug-in deducted {format_cents(deducted)}")
    covered = sorted(street for street, amount in stakes.items() if amount)
    if len(covered) != COVERED_STREETS:
        differences.append(f"{len(covered)} streets are covered, not {COVERED_STREETS}")
    share, remainder = divmod(deducted, COVERED_STREETS)
    if remainder:
        differences.append(f"the stake {format_cents(deducted)} does not split into "
                           f"{COVERED_STREETS} equal street stakes")
    else:
        differences.extend(f"street {street} holds {format_cents(stakes[street])}, "
                           f"one eleventh of the stake is {format_cents(share)}"
                           for street in covered if stakes[street] != share)
    return differences


def check_spins(bets, balances):
    """One SpinCheck per bet, paired in order with the steps of ``balances``, and the
    incidents of a history that does not fit the bets."""
    incidents = []
    steps = max(len(balances) - 1, 0)
    if steps != len(bets):
        incidents.append(f"the balance history has {steps} steps for {len(bets)} bets")
    checks = []
    for spin, (bet, before, after) in enumerate(zip(bets, balances, balances[1:]), start=1):
        deducted = deducted_stake(before, after, bet.paid > 0)
        checks.append(SpinCheck(spin, bet.round, bet.number, bet.staked, deducted,
                                felt_differences(bet.stakes, deducted)))
    return checks, incidents
