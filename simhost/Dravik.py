"""The host's automation module, simulated: the eighteen operations the strategy calls, played
on a virtual table (simhost.host.Host).

Set the host up with ``open_table()`` before the strategy runs, and bind its clock as the
strategy's ``time`` with ``bind_clock(Varnel)``, so that the run's pauses and the table's
betting windows share one clock. Every operation goes through ``current_host()``, which
counts it and raises simhost.host.RunStopped once the stop is requested.
"""

from simhost.host import Host

_host = None


def open_table(settings=None, data_folder=None, clock=None, out=None, wheel=None, *,
               balance):
    """Sets up a new host with a fresh table (turning ``wheel`` where given), the player
    having ``balance`` at it, and returns it."""
    global _host
    _host = Host(settings, data_folder, clock, out, wheel, balance=balance)
    return _host


def current_host():
    if _host is None:
        raise RuntimeError("no table is open: call Dravik.open_table() first")
    _host.begin_operation()
    return _host


def bind_clock(module):
    module.time = current_host().clock


def is_light(casino, table):
    return current_host().is_light(casino, table)


def mute(casino, table):
    return current_host().mute(casino, table)


def speak_message():
    return current_host().speak_message()


def max_bets(casino, table):
    return current_host().max_bets(casino, table)


def can_I_bet(casino, table):
    return current_host().can_I_bet(casino, table)


def click_at_repeat(casino, table, initial_balance, version):
    return current_host().click_at_repeat(casino, table, initial_balance, version)


def optimize_bet_placement(casino, table, currency, streets, total, version):
    return current_host().optimize_bet_placement(casino, table, currency, streets, total,
                                                 version)


def find_best_combination(casino, table, currency, stake, version):
    return current_host().find_best_combination(casino, table, currency, stake, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    return current_host().click_at_base_unit(casino, table, currency, chip, balance,
                                             initial_balance, version)


def click_on_triple(casino, table, street):
    return current_host().click_on_triple(casino, table, street)


def click_at_double(casino, table, initial_balance, version):
    return current_host().click_at_double(casino, table, initial_balance, version)


def bet_time_closed(casino, table):
    return current_host().bet_time_closed(casino, table)


def result_check(casino, table, count):
    return current_host().result_check(casino, table, count)


def format_time(seconds):
    return current_host().format_time(seconds)


def save_balance(values):
    return current_host().save_balance(values)


def save_data(record):
    return current_host().save_data(record)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, *, from_addr):
    return current_host().send_email(casino, table, to_addr, result, currency, base_unit,
                                     initial_balance, balance, goal, total_time, strategy,
                                     from_addr=from_addr)


def get_base_units(casino, table, currency):
    return current_host().get_base_units(casino, table, currency)
