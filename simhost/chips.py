"""Composing a stake from the table's chips: the fewest chips for one street, and the
chip-and-double plan that replaces many street clicks by a few presses of the double action.

All amounts are whole cents; ``chips`` is a tuple of distinct chip values in cents.
"""

import functools
import math


@functools.lru_cache(maxsize=256)
def fewest_chips(amount, chips):
    """{chip: count}, largest chip first, for the fewest chips that add up to ``amount``;
    None when the chips cannot make it."""
    if amount == 0:
        return {}
    unit = functools.reduce(math.gcd, chips)
    if amount % unit:
        return None
    target = amount // unit
    sizes = sorted(chip // unit for chip in chips)
    unreachable = target + 1
    counts = [0] + [unreachable] * target
    last_chip = [0] * (target + 1)
    for total in range(1, target + 1):
        for size in sizes:
            if size > total:
                break
            if counts[total - size] + 1 < counts[total]:
                counts[total] = counts[total - size] + 1
                last_chip[total] = size
    if counts[target] == unreachable:
        return None
    combination = {}
    total = target
    while total:
        size = last_chip[total]
        combination[size * unit] = combination.get(size * unit, 0) + 1
        total -= size
    return dict(sorted(combination.items(), reverse=True))


def placement_clicks(combination, streets):
    """Clicks to place ``combination`` on every street: one chip selection per chip value,
    then one click per chip and street."""
    return sum(1 + streets * count for count in combination.values())


def double_plan(amount, chips, streets):
    """The binary digits of ``amount`` in units of one chip, most significant first: step i
    puts that chip on every street when digit i is 1 (0 for none), then doubles the felt once,
    except after the last digit. Horner's rule, so the felt ends at ``amount`` on each street.

    Of the chips that divide ``amount``, the one whose plan needs the fewest clicks is taken,
    the larger on a tie. Returns (bets, doubles) with bets in cents, or None."""
    if amount <= 0:
        return None
    best = None
    for chip in sorted(chips, reverse=True):
        if amount % chip:
            continue
        digits = bin(amount // chip)[2:]
        bets = [chip if digit == "1" else 0 for digit in digits]
        doubles = [1] * (len(digits) - 1) + [0]
        clicks = plan_clicks(bets, doubles, streets)
        if best is None or clicks < best[0]:
            best = (clicks, bets, doubles)
    return None if best is None else best[1:]


def plan_clicks(bets, doubles, streets):
    """Clicks of a plan: a chip selection and one click per street for every chip step,
    one click per double."""
    return sum(1 + streets for bet in bets if bet) + sum(doubles)
