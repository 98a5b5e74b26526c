"""The betting felt of one round: chips on the twelve street spots, in cents."""

from simhost.game_rules import STREET_PAYOUT, TABLE_STREETS

STREETS = range(1, TABLE_STREETS + 1)


def street_of(number):
    """The street holding ``number``; None for zero."""
    return None if number == 0 else (number + 2) // 3


class Felt:
    def __init__(self):
        self.stakes = {}
        self.selected_chip = None

    def select(self, chip):
        self.selected_chip = chip

    def place(self, street):
        self.stakes[street] = self.stakes.get(street, 0) + self.selected_chip

    def double(self):
        for street in self.stakes:
            self.stakes[street] *= 2

    def add(self, stakes):
        for street, amount in stakes.items():
            self.stakes[street] = self.stakes.get(street, 0) + amount

    def total(self):
        return sum(self.stakes.values())

    def clear(self):
        """Takes the chips off for the spin and returns them; the chip stays selected."""
        stakes, self.stakes = self.stakes, {}
        return stakes


def payout(stakes, number):
    """What the table pays back on ``stakes`` for ``number``: the winning street's chips and
    their payout."""
    street = street_of(number)
    return (STREET_PAYOUT + 1) * stakes.get(street, 0) if street else 0
