"""A single-zero wheel, 0 to 36.

It draws from a generator of its own, seeded from the table's settings: never from the
interpreter's shared one, which the strategy's estimates draw from.
"""

import random


class Wheel:
    POCKETS = 37

    def __init__(self, seed):
        self._random = random.Random(seed)

    def spin(self):
        return self._random.randrange(self.POCKETS)
