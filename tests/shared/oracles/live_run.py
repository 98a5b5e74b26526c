"""One live run of the Varnel strategy, written out step by step in plain Python.

Tests play it beside the extension's ``Varnel_Strategy`` with the same host and compare the
two: every host call with its arguments, the records, the e-mail and the outcome. Like the
extension, it looks every name up in its own module namespace when it uses it, so a test
drives it by binding ``Dravik``, ``sparkel``, ``time``, ``datetime`` or ``os`` on this module.
"""

import json
import os
import time
from datetime import datetime

from oracles.simulator import refuse_non_positive_base_unit
from simhost.game_rules import COVERED_STREETS, STAKE_GROWTH, STREET_PAYOUT

Dravik = None
sparkel = None

# The build's default for the summary e-mail's sender (VARNEL_SENDER_ADDRESS).
SENDER_ADDRESS = "varnel-reports@localhost"

NUMBER_MESSAGE = ("number must be 0 or a whole number from 1 to 12 (the street left open), "
                  "got {!r}")
SAVED_STREET_MESSAGE = ("the street read from the form data must be a whole number from 1 to "
                        "12, got {!r}")


def read_data_from_file(file_path):
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        return json.load(file)


def process_data(data):
    return data.get("option_menu_ST_varnel")


_MISSING = object()


def unpack_pair(value):
    """``first, second = value`` as the interpreter unpacks, in the module's own wording for a
    wrong count of items."""
    try:
        iterator = iter(value)
    except TypeError:
        if not hasattr(type(value), "__iter__") and not hasattr(type(value), "__getitem__"):
            raise TypeError(
                f"cannot unpack non-iterable {type(value).__name__} object") from None
        raise
    first = next(iterator, _MISSING)
    if first is _MISSING:
        raise ValueError("need more than 0 values to unpack")
    second = next(iterator, _MISSING)
    if second is _MISSING:
        raise ValueError("need more than 1 value to unpack")
    if next(iterator, _MISSING) is not _MISSING:
        raise ValueError("too many values to unpack (expected 2)")
    return first, second


def Varnel_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss,
                    number, to_addr, version, liveStats):
    refuse_non_positive_base_unit(base_unit)
    if number == 0:
        user_data_path = os.path.join(os.getenv("APPDATA"), "Halvorn_Roulette")
        os.makedirs(user_data_path, exist_ok=True)
        file_path = os.path.join(user_data_path, "form_data.txt")
        data = read_data_from_file(file_path)
        open(file_path, "w").close()
        while data == None:  # noqa: E711 - the run compares by equality
            data = read_data_from_file(file_path)
        street = process_data(data)[0]
        number = int(street)
        if number not in range(1, 13):
            raise ValueError(SAVED_STREET_MESSAGE.format(number))
    elif number not in range(1, 13):
        raise ValueError(NUMBER_MESSAGE.format(number))

    start = time.time()
    balance = initial_balance
    bet_amount = round(base_unit, 2)
    spins = []
    balances = []
    spin = 1
    counter = 1
    win_on_first = 0
    just_start = True
    streets = [s for s in range(1, 13) if s != number]
    winning_numbers = [n for n in range(1, 37)
                       if n != 3 * number - 2 and n != 3 * number - 1 and n != 3 * number]

    mute_called = False
    message_told = False
    while Dravik.is_light(casino, table):
        if not mute_called:
            Dravik.mute(casino, table)
            mute_called = True
        if not message_told:
            Dravik.speak_message()
            time.sleep(7)
            Dravik.speak_message()
            message_told = True

    if liveStats:
        stats_window = sparkel.Sparkel("Live Stats", "varnel", "assets/Dravik_logo.ico",
                                       initial_balance)
        stats_window.update_graph("varnel", [0], [initial_balance], 0)
        stats_window.keep_alive()

    while (balance < initial_balance + goal
           and balance >= (initial_balance - max_loss)
                          + round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)
           and STAKE_GROWTH**(counter - 1) * base_unit <= Dravik.max_bets(casino, table)[2]):
        # Betting phase.
        if Dravik.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if not just_start and liveStats:
                stats_window.update_graph(
                    "varnel", spins, balances,
                    round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2))
                stats_window.keep_alive()
            if counter == 1 and win_on_first == 1:
                Dravik.click_at_repeat(casino, table, initial_balance, version)
            else:
                if counter == 1:
                    total_stake = round(base_unit * COVERED_STREETS, 2)
                else:
                    total_stake = round(
                        COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)
                if Dravik.optimize_bet_placement(casino, table, currency, COVERED_STREETS,
                                                 total_stake, version) == "Old way":
                    unit_counts_dict = Dravik.find_best_combination(
                        casino, table, currency, round(STAKE_GROWTH**(counter - 1) * base_unit, 2),
                        version)
                    for pair in unit_counts_dict.items():
                        base_unit_1, count = unpack_pair(pair)
                        Dravik.click_at_base_unit(casino, table, currency, base_unit_1,
                                                  balance, initial_balance, version)
                        for street in streets:
                            for _ in range(count):
                                Dravik.click_on_triple(casino, table, street)
                                time.sleep(0.1)
                else:
                    bets, doubles = unpack_pair(Dravik.optimize_bet_placement(
                        casino, table, currency, COVERED_STREETS, total_stake, version))
                    for i in range(len(bets)):
                        if bets[i] != 0:
                            Dravik.click_at_base_unit(casino, table, currency, bets[i],
                                                      balance, initial_balance, version)
                            for street in streets:
                                Dravik.click_on_triple(casino, table, street)
                                time.sleep(0.1)
                        if doubles[i] != 0:
                            for _ in range(doubles[i]):
                                Dravik.click_at_double(casino, table, initial_balance, version)
                                time.sleep(0.2)
            bet_amount = round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)
            balance = balance - bet_amount
            balance = round(balance, 2)

        # Result phase.
        if Dravik.bet_time_closed(casino, table):
            if Dravik.can_I_bet(casino, table):
                spin = spin + 1
                result = Dravik.result_check(casino, table, 1)
                if result in winning_numbers:
                    if counter == 1:
                        win_on_first = 1
                    counter = 1
                    balance = balance + (STREET_PAYOUT + 1) * (bet_amount / COVERED_STREETS)
                    balance = round(balance, 2)
                else:
                    counter = counter + 1
                    win_on_first = 0

        time.sleep(1)
        just_start = False

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        stats_window.update_graph("varnel", spins, balances, 0)
        stats_window.keep_alive()

    if balance >= initial_balance + goal:
        result = "Won"
    elif (balance < (initial_balance - max_loss)
          + round(COVERED_STREETS * STAKE_GROWTH**(counter - 1) * base_unit, 2)
          and balance != initial_balance):
        result = "Lost"
    elif STAKE_GROWTH**(counter - 1) * base_unit > Dravik.max_bets(casino, table)[2]:
        result = "Table Limit"
    else:
        result = "Tied"

    end = time.time()
    total_time = Dravik.format_time(int(end - start))
    current_date = datetime.now()
    formatted_date = current_date.strftime("%d/%m/%Y")

    Dravik.save_balance(spins)
    Dravik.save_balance(balances)
    Dravik.save_data([formatted_date, casino, "varnel", base_unit, initial_balance, goal,
                      balance, result, total_time])
    Dravik.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance,
                      balance, goal, total_time, "varnel", from_addr=SENDER_ADDRESS)

    if liveStats:
        stats_window.run()
    return None
