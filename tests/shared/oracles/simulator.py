"""Varnel_Simulator written out as plain Python, step for step.

Every operation keeps the order and the operand sides of the module's steps, so user number
types, Decimal contexts and the random generator see exactly what the module makes them see.
"""

import numbers

from simhost.game_rules import COVERED_STREETS, STAKE_GROWTH, STREET_PAYOUT

BASE_UNIT_MESSAGE = "base_unit must be a positive amount, got {!r}"


def is_decimal(value):
    """decimal.Decimal, the C class or the pure Python one, known by its name, so that it is
    recognised also where sys.modules holds no "decimal"."""
    return any(kind.__module__ == "decimal" and kind.__qualname__ == "Decimal"
               for kind in type(value).__mro__)


def refuse_non_positive_base_unit(base_unit):
    if (isinstance(base_unit, (int, float, numbers.Real)) or is_decimal(base_unit)) \
            and base_unit <= 0:
        raise ValueError(BASE_UNIT_MESSAGE.format(base_unit))


def simulate(base_unit, initial_balance, goal, max_loss, randint):
    """One simulated run; ``randint`` is called as ``randint(0, 36)`` once per spin."""
    initial_balance = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    refuse_non_positive_base_unit(base_unit)
    counter = 1
    winning_numbers = range(4, 37)

    while (balance < initial_balance + goal
           and balance >= (initial_balance - max_loss)
                          + round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)):
        bet_amount = round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)
        balance = round(balance - bet_amount, 2)
        result = randint(0, 36)
        if result in winning_numbers:
            counter = 1
            balance = round(balance + (STREET_PAYOUT + 1) * (bet_amount / COVERED_STREETS), 2)
        else:
            counter = counter + 1

    return "yes" if balance >= initial_balance + goal else "no"
