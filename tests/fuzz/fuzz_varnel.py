#!/usr/bin/env python3
"""The six Varnel callables' argument space: numbers of every type, odd objects, keywords.

Varnel_Simulator is held against its plain transcription from the same seed (the answer or
the exception, and the generator's state after it); a live run against the transcription of
Varnel_Strategy on the same scripted table (every host call by name, and the end). The
estimate and the search, 10000 runs a candidate, are only checked not to crash: their inputs
are kept to short runs, which bounds the time a call may take."""

import random
import types

from fuzzing import amount, outcome, run

import Varnel
from hoststubs import clock, recorder
from hoststubs.recorder import Scripted
from oracles import live_run as live_oracle
from oracles.simulator import refuse_non_positive_base_unit, simulate
from simhost.game_rules import COVERED_STREETS, STAKE_GROWTH, STREET_PAYOUT

HOST_VALUES = ["Casino", 7, None, b"x", ("t",)]


class TableClosed(Exception):
    """The scripted table has no more numbers: it ends a run that would go on."""


def goal_in_wins(arguments):
    """How many level-1 wins the goal of a run with these amounts takes, when every run ends
    within some thousand spins whatever the numbers; 0 for a run that fails or ends before
    its first win; None for any other run.

    The amounts go through the run's own first steps, in their own types: the rounding on
    entry, the refusal of a base unit, the test before the first spin, the level-1 stake
    round(11 * base_unit, 2) and a level-1 win with the payout's rounding (a step that fails
    here fails the run at its first win too). A stake that rounds to 0 never moves the
    balance: that run never ends, in the transcription too. Where a level-1 win adds
    nothing, only a streak of losses ends the run: its stop-loss is kept to 1000 stakes (at
    most four losses in a row). Otherwise the goal is kept to 200 level-1 wins and the
    stop-loss to 20000 (a stop-loss that is never reached leaves a walk of unbounded swings
    to find the goal). Amounts must be such that sums still move in floats: a balance of
    2**70 stays put when 2.75 is added, and that run never ends either."""
    base_unit, initial_balance, goal, max_loss = arguments
    try:
        initial_balance = round(initial_balance, 2)
        balance = round(initial_balance, 2)
        max_loss = round(max_loss, 2)
        goal = round(goal, 2)
        refuse_non_positive_base_unit(base_unit)
        stake = round(COVERED_STREETS * STAKE_GROWTH**0 * base_unit, 2)
        if not (balance < initial_balance + goal and
                balance >= (initial_balance - max_loss) + stake):
            return 0
        won = round(round(balance - stake, 2) + (STREET_PAYOUT + 1) * (stake / COVERED_STREETS),
                    2)
        gain = won - balance
    except Exception:
        return 0
    try:
        if any(abs(value) > 2**40 for value in arguments):
            return None
        stake, gain, goal, max_loss = float(stake), float(gain), float(goal), float(max_loss)
    except Exception:
        return None
    if not stake > 0:
        return None
    if not gain > 0:
        return goal / stake if goal <= 200 * stake and max_loss <= 1000 * stake else None
    return goal / gain if goal <= 200 * gain and max_loss <= 20000 * gain else None


def check_simulator(data, arguments, keywords):
    if goal_in_wins(arguments) is None:
        return
    seed = data.ConsumeIntInRange(0, 2**32)
    random.seed(seed)
    expected = (outcome(simulate, *arguments, randint=random.randint), random.getstate())
    random.seed(seed)
    if keywords:
        names = ("base_unit", "initial_balance", "goal", "max_loss")
        actual = outcome(Varnel.Varnel_Simulator, **dict(zip(names, arguments)))
    else:
        actual = outcome(Varnel.Varnel_Simulator, *arguments)
    actual = (actual, random.getstate())
    if expected[0][0] == "returns" or actual[0][0] == "returns":
        assert actual == expected, (arguments, actual[0], expected[0])
    else:  # the same exception type; texts of the interpreter's own may word the operands
        assert actual[0][1] is expected[0][1], (arguments, actual[0], expected[0])
        assert actual[1] == expected[1], arguments


def check_analysis(data, arguments):
    """Each call plays 10000 runs: kept to runs of at most 20 level-1 wins, on amounts the
    engine takes (beyond 2^33 the generic path plays them, a second or more a call)."""
    wins = goal_in_wins(arguments)
    if not all(isinstance(value, (int, float)) and abs(value) <= 2**33
               for value in arguments[:4]) or wins is None or wins > 20:
        return
    quiet = data.ConsumeBool()
    outcome(Varnel.Varnel_Percentage, *arguments[:4], quiet)
    host = Varnel.Dravik
    Varnel.Dravik = types.SimpleNamespace(get_base_units=lambda *args: [arguments[0]])
    try:
        outcome(Varnel.Varnel_Optimal_Base_Unit, "C", "T", "EUR", *arguments[1:4])
    finally:
        Varnel.Dravik = host


def play(strategy, module, arguments, numbers):
    recorder.reset(can_I_bet=True, bet_time_closed=True,
                   result_check=Scripted(*numbers, then=TableClosed()),
                   find_best_combination=lambda casino, table, currency, stake, version:
                   {stake: 1})
    module.time = clock.FakeClock()
    result = outcome(strategy, *arguments)
    return result, recorder.names()


def check_strategy(data, arguments):
    number = data.ConsumeIntInRange(1, 12) if data.ConsumeBool() else amount(data)
    try:
        from_form = bool(number == 0)
    except Exception:
        from_form = False  # the run raises there, in the transcription too
    if from_form:
        return  # the street from the form data: fuzz_form_data.py
    numbers = [data.ConsumeIntInRange(0, 36) for _ in range(data.ConsumeIntInRange(0, 40))]
    full = (data.PickValueInList(HOST_VALUES), "Table", "EUR", *arguments[:4], number,
            "player@example.org", "v1", data.ConsumeBool())
    import Dravik
    import sparkel
    live_oracle.Dravik, live_oracle.sparkel = Dravik, sparkel
    live_oracle.SENDER_ADDRESS = "varnel-reports@localhost"
    actual = play(Varnel.Varnel_Strategy, Varnel, full, numbers)
    expected = play(live_oracle.Varnel_Strategy, live_oracle, full, numbers)
    assert actual[1] == expected[1], (full, numbers)
    assert actual[0][0] == expected[0][0] and actual[0][1:2] == expected[0][1:2], \
        (full, actual[0], expected[0])


def one_input(bytes_in):
    import atheris
    data = atheris.FuzzedDataProvider(bytes_in)
    arguments = [amount(data, small=True) for _ in range(4)]
    which = data.ConsumeIntInRange(0, 3)
    if which == 0:
        check_simulator(data, arguments, keywords=False)
    elif which == 1:
        check_simulator(data, arguments, keywords=True)
    elif which == 2:
        check_strategy(data, arguments)
    else:
        check_analysis(data, arguments)


if __name__ == "__main__":
    run(one_input)
