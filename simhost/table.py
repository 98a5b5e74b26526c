"""One roulette table in play: rounds on the clock, the player's turn in them, the felt and
the wheel.

Once the table opens (``pre_start`` seconds after it was set up) rounds follow each other
without a gap: a betting window of ``betting_window`` seconds, then ``spin`` seconds of the
ball running; its number comes out as the next round's window opens. Everything is worked
out from the clock when the host looks, so a virtual clock that jumps ahead is no problem.

The live run checks the table three times an iteration: ``can_I_bet`` before it bets, then
``bet_time_closed`` and ``can_I_bet`` again before it reads a number, and it tests its stop
conditions only after that. A bet whose number were still out at that test could be left
on the table unread, so the checks wait on the table as a player watching it would, and the
player's turn goes through four states:

- WAITING, no bet of ours is out. ``can_I_bet`` is true when a betting window is open with at
  least ``last_call`` seconds left, and that answer hands the round to the player (BETTING);
  it does not wait, the run asks again after its pause. ``bet_time_closed`` is false.
- BETTING, our chips are going on the felt. ``can_I_bet`` is false: one bet per round.
  ``bet_time_closed`` waits until the window has closed and is true (CLOSED).
- CLOSED, the ball is running. ``can_I_bet`` waits until it has landed and the next window
  is open, and is true (RESULT).
- RESULT, our number is on show. ``result_check`` gives it once and the turn is WAITING
  again: the next round's bet comes in the next iteration, after this one was counted.

The table keeps the player's balance, as a real one does, and gives no credit: a click that
would bring the felt above it is refused. Like every click that does not fit, the refusal
is an incident of the round, and the felt stays as it was.
"""

import dataclasses
import enum

from simhost.felt import STREETS, Felt, payout
from simhost.money import format_cents, to_cents
from simhost.wheel import Wheel


class Turn(enum.Enum):
    WAITING = "waiting"
    BETTING = "betting"
    CLOSED = "closed"
    RESULT = "result"


@dataclasses.dataclass
class Bet:
    """What one round took from the player and gave back, in cents."""

    round: int
    stakes: dict
    turn: bool
    number: int | None = None
    paid: int = 0

    @property
    def staked(self):
        return sum(self.stakes.values())


class Table:
    def __init__(self, settings, clock, balance):
        """``balance``: the player's money at the table, which no felt may exceed: the
        table gives no credit."""
        self.settings = settings
        self.clock = clock
        self.opens_at = clock.time() + settings.pre_start
        self.chips = {to_cents(chip): chip for chip in settings.chips}
        self.street_limit = to_cents(settings.street_limit)
        self.account = to_cents(balance)  # cents; the felt of a bet is taken when it closes
        self.felt = Felt()
        self.wheel = Wheel(settings.seed)
        self.numbers = []
        self.bets = {}
        self.turn = Turn.WAITING
        self.turn_round = None
        self.closed_rounds = 0
        self.last_stakes = {}
        self.events = []
        self.incidents = []
        self.result_listeners = []

    # The schedule, in the clock's seconds.

    def is_open(self):
        return self.clock.time() >= self.opens_at

    def round_start(self, round_index):
        return self.opens_at + round_index * self.settings.round_length

    def window_end(self, round_index):
        return self.round_start(round_index) + self.settings.betting_window

    def open_round(self):
        """The round whose betting window is open now, or None."""
        now = self.clock.time()
        if now < self.opens_at:
            return None
        round_index = int((now - self.opens_at) // self.settings.round_length)
        if now >= self.round_start(round_index + 1):
            round_index += 1
        elif now < self.round_start(round_index):
            round_index -= 1
        return round_index if now < self.window_end(round_index) else None

    def wait_until(self, moment):
        while (remaining := moment - self.clock.time()) > 0:
            self.clock.sleep(remaining)
        self.catch_up()

    def catch_up(self):
        """Closes the windows and spins the wheel for every round whose time has come."""
        now = self.clock.time()
        while True:
            spun = len(self.numbers)
            if spun < self.closed_rounds and self.round_start(spun + 1) <= now:
                self._spin(spun)
            elif self.window_end(self.closed_rounds) <= now:
                self._close(self.closed_rounds)
                self.closed_rounds += 1
            else:
                return

    def _close(self, round_index):
        stakes = self.felt.clear()
        is_turn = self.turn is not Turn.WAITING and self.turn_round == round_index
        if not stakes and not is_turn:
            return
        if not is_turn:
            self.record(round_index, "chips on the felt in a round the host did not give")
        for street, amount in sorted(stakes.items()):
            if amount > self.street_limit:
                self.record(round_index, f"street {street} holds {format_cents(amount)}, "
                                         f"above the street limit {format_cents(self.street_limit)}")
        self.bets[round_index] = Bet(round_index, stakes, is_turn)
        self.account -= sum(stakes.values())
        if stakes:
            self.last_stakes = stakes

    def _spin(self, round_index):
        number = self.wheel.spin()
        self.numbers.append(number)
        bet = self.bets.get(round_index)
        if bet is not None:
            bet.number = number
            bet.paid = payout(bet.stakes, number)
            self.account += bet.paid

    def record(self, round_index, text):
        self.incidents.append((round_index, text))

    def look(self):
        """Reading the screen takes a moment; the table moves on meanwhile."""
        self.clock.sleep(self.settings.screen_look)
        self.catch_up()

    # The checks of the player's turn (see the module's comment).

    def can_bet(self):
        self.look()
        if self.turn is Turn.CLOSED:
            self.wait_until(self.round_start(self.turn_round + 1))
            self.turn = Turn.RESULT
        if self.turn is Turn.RESULT:
            return True
        if self.turn is Turn.BETTING:
            return False
        round_index = self.open_round()
        if round_index is None:
            return False
        if self.window_end(round_index) - self.clock.time() < self.settings.last_call:
            return False
        self.turn, self.turn_round = Turn.BETTING, round_index
        self.events.append(("turn", round_index))
        return True

    def betting_closed(self):
        self.look()
        if self.turn is Turn.BETTING:
            self.wait_until(self.window_end(self.turn_round))
            self.turn = Turn.CLOSED
        return self.turn in (Turn.CLOSED, Turn.RESULT)

    def read_result(self):
        self.look()
        if self.turn is not Turn.RESULT:
            self.record(self.open_round(), "result read while none was on show")
            return self.numbers[-1] if self.numbers else 0
        bet = self.bets[self.turn_round]
        self.turn = Turn.WAITING
        self.events.append(("read", bet.round, bet.number))
        for listener in self.result_listeners:
            listener(bet)
        return bet.number

    # Clicks on the felt; the plug-in paces them, so they take no time of their own.

    def _accepting(self, action, added=0):
        """Whether the table takes a click that adds ``added`` cents to the felt: within a
        betting window, and within the player's balance."""
        self.catch_up()
        if self.open_round() is None:
            self.record(self.closed_rounds, f"{action} while no betting window was open")
            return False
        felt = self.felt.total() + added
        if felt > self.account:
            self.record(self.open_round(), f"{action} would bring the felt to "
                                           f"{format_cents(felt)}, above the balance "
                                           f"{format_cents(self.account)}")
            return False
        return True

    def select_chip(self, chip):
        cents = to_cents(chip)
        if cents not in self.chips:
            self.record(self.open_round(), f"chip {chip!r} is not on this table")
            cents = None
        self.felt.select(cents)

    def place(self, street):
        if street not in STREETS:
            self.record(self.open_round(), f"click on street {street!r}, which is not on the felt")
        elif self.felt.selected_chip is None:
            self.record(self.open_round(), f"click on street {street} with no chip selected")
        elif self._accepting(f"click on street {street}", self.felt.selected_chip):
            self.felt.place(street)

    def double(self):
        if self._accepting("double", self.felt.total()):
            self.felt.double()

    def repeat(self):
        if not self._accepting("repeat", sum(self.last_stakes.values())):
            return
        if not self.last_stakes:
            self.record(self.open_round(), "repeat with no earlier bet")
        self.felt.add(self.last_stakes)

    def take_bets(self):
        """The bets of the player's turns since the last call, in round order."""
        taken = [self.bets.pop(index) for index in sorted(self.bets)]
        return [bet for bet in taken if bet.turn]

    def take_incidents(self):
        taken, self.incidents = self.incidents, []
        return taken
