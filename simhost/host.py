"""The simulated host behind ``Dravik``: the eighteen operations, worked on one virtual table,
with the host's records, outbox and console."""

import sys
import threading

from simhost import chips
from simhost.audit import check_spins
from simhost.clock import RealClock, VirtualClock
from simhost.files import host_data_folder, save_form
from simhost.money import to_cents
from simhost.outbox import Outbox, compose
from simhost.records import RunStore
from simhost.settings import load_settings
from simhost.table import Table

SPOKEN_MESSAGE = "The table is not open yet. The run starts as soon as it is."


class RunStopped(Exception):
    """The player stopped the run: the host refuses every operation from then on."""


class Host:
    def __init__(self, settings=None, data_folder=None, clock=None, out=None, wheel=None, *,
                 balance):
        """``balance``: the player's money at the table."""
        self.settings = settings or load_settings()
        self.clock = clock or (RealClock() if self.settings.real_time else VirtualClock())
        self.data_folder = data_folder or host_data_folder()
        self.out = out
        self.table = Table(self.settings, self.clock, balance)
        if wheel is not None:
            self.table.wheel = wheel
        self.operations = 0
        self.stop_requested = threading.Event()
        self.chip_values = {to_cents(chip): chip for chip in self.settings.chips}
        self.store = RunStore(self.data_folder / "runs.sqlite3")
        self.outbox = Outbox(self.data_folder / "outbox", self.settings.smtp_host,
                             self.settings.smtp_port, self.say)
        self.saved_lists = []
        self.form = {}  # saved on Start; the run's record keeps its stop-loss and street
        self.last_run_id = None
        self.last_email = None
        self.last_checks = []
        self.last_incidents = []

    def begin_operation(self):
        """Counts an operation about to run, or refuses it once the stop is requested."""
        if self.stop_requested.is_set():
            raise RunStopped("the player stopped the run")
        self.operations += 1

    def say(self, text):
        print(f"[host] {text}", file=self.out or sys.stdout)

    # The table.

    def is_light(self, casino, table):
        self.table.look()
        return not self.table.is_open()

    def mute(self, casino, table):
        self.say("Sound muted.")

    def speak_message(self):
        self.say(f"(speaking) {SPOKEN_MESSAGE}")

    def max_bets(self, casino, table):
        return self.settings.max_bets()

    def can_I_bet(self, casino, table):
        return self.table.can_bet()

    def bet_time_closed(self, casino, table):
        return self.table.betting_closed()

    def result_check(self, casino, table, count):
        """The number on show; the table shows one, whatever ``count`` asks for."""
        return self.table.read_result()

    def click_at_base_unit(self, casino, table, currency, chip, balance, initial_balance,
                           version):
        self.table.select_chip(chip)

    def click_on_triple(self, casino, table, street):
        self.table.place(street)

    def click_at_double(self, casino, table, initial_balance, version):
        self.table.double()

    def click_at_repeat(self, casino, table, initial_balance, version):
        self.table.repeat()

    # Composing stakes from the table's chips.

    def _chip_cents(self):
        return tuple(sorted(self.chip_values))

    def find_best_combination(self, casino, table, currency, stake, version):
        """{chip value: count}, largest chip first: the fewest chips making ``stake``."""
        combination = chips.fewest_chips(to_cents(stake), self._chip_cents())
        if combination is None:
            raise ValueError(f"{stake!r} cannot be made from the chips {self.settings.chips}")
        return {self.chip_values[chip]: count for chip, count in combination.items()}

    def optimize_bet_placement(self, casino, table, currency, streets, total, version):
        """A chip-and-double plan (bets, doubles) for ``total`` over ``streets`` streets when
        it takes fewer clicks than placing the fewest chips, else "Old way"."""
        cents, remainder = divmod(to_cents(total), streets)
        if remainder:
            return "Old way"
        plan = chips.double_plan(cents, self._chip_cents(), streets)
        if plan is None:
            return "Old way"
        # A chip that divides the stake also makes it, so the fewest chips exist here.
        bets, doubles = plan
        combination = chips.fewest_chips(cents, self._chip_cents())
        if chips.plan_clicks(bets, doubles, streets) >= chips.placement_clicks(combination,
                                                                             streets):
            return "Old way"
        return [self.chip_values[bet] if bet else 0 for bet in bets], doubles

    def get_base_units(self, casino, table, currency):
        """Every chip that can be the stake on one street at this table, smallest first."""
        limit = to_cents(self.settings.street_limit)
        return [chip for chip in sorted(self.settings.chips) if to_cents(chip) <= limit]

    # Time, records and mail.

    def format_time(self, seconds):
        seconds = int(seconds)
        if seconds < 0:
            raise ValueError(f"a duration cannot be negative: {seconds}")
        minutes, seconds = divmod(seconds, 60)
        hours, minutes = divmod(minutes, 60)
        return f"{hours}:{minutes:02d}:{seconds:02d}"

    def save_form(self, form):
        """Saves the settings form (each field's values as a list) into the data folder, as
        the host does when the player presses Start."""
        save_form(self.data_folder, form)
        self.form = form

    def save_balance(self, values):
        """The plug-in saves its spins, then its balances; both are kept for save_data."""
        self.saved_lists.append(list(values))

    def save_data(self, record):
        spins, balances = self.saved_lists[-2:] if len(self.saved_lists) >= 2 else ([], [])
        self.saved_lists = []
        self.last_checks, incidents = check_spins(self.table.take_bets(), balances)
        self.last_incidents = self.table.take_incidents() + [(None, text) for text in incidents]
        self.last_run_id = self.store.save_run(
            list(record), list(zip(spins, balances)), self.last_checks, self.last_incidents,
            self.settings.table, self.settings.seed, max_loss=self._form_value("max_loss"),
            street=self._form_value("option_menu_ST_varnel"))

    def _form_value(self, name):
        """The first value of the form's field `name`, or None."""
        values = self.form.get(name) or [None]
        return values[0]

    def send_email(self, casino, table, to_addr, result, currency, base_unit, initial_balance,
                   balance, goal, total_time, strategy, *, from_addr):
        message = compose(casino, table, to_addr, result, currency, base_unit, initial_balance,
                          balance, goal, total_time, strategy, from_addr)
        self.last_email = self.outbox.post(message, f"{strategy}-{result}".replace(" ", "-"))

    def felt_differences(self):
        """The spins of the last saved run whose felt did not hold the stake deducted."""
        return [check for check in self.last_checks if check.differences]


class KeptRecords:
    """What the host's records hold of one run: the row and the e-mail added since the run
    began, read from the database and the outbox themselves, so that the answer holds
    wherever the run ended (an interrupt can land after a write, before the host notes it).
    Made before the run's first operation."""

    def __init__(self, host):
        self.host = host
        self.newest_before = self._newest_id()
        self.messages_before = host.outbox.messages()

    def _newest_id(self):
        newest = self.host.store.recent_runs(1)
        return newest[0]["id"] if newest else 0

    def run_id(self):
        """The id of the run saved since, or None."""
        newest = self._newest_id()
        return newest if newest > self.newest_before else None

    def email(self):
        """The path of the e-mail written since, or None."""
        written = sorted(self.host.outbox.messages() - self.messages_before)
        return written[-1] if written else None

    def summary(self):
        """What was kept, as it follows "the run was"."""
        run_id = self.run_id()
        if run_id is None:
            return "not saved"
        if self.email() is None:
            return f"saved as run {run_id}, but its e-mail was not written"
        return f"saved as run {run_id}, and its e-mail written"
