"""varnel_odds, the exact odds in the host's own process: against varnel-odds --json,
against the results the solver gave before the stake growth became a setting, against the
exact enumeration of every spin sequence and a Monte Carlo of the progression with other
stake growths, and as an extension module (argument errors, the lock released while it
solves, several interpreters, no leaks)."""

import array
import collections.abc
import copy
import ctypes
import gc
import itertools
import json
import math
import operator
import pathlib
import pickle
import random
import re
import signal
import struct
import sys
import threading
import traceback
from decimal import Decimal
from fractions import Fraction

import pytest
from hypothesis import example, given, settings as hypothesis_settings, strategies as st

from conftest import MEMCHECK, MODULE_DIR
from interrupted_call import interrupted_by_other_thread
from oracles.odds_chain import exact_odds, play_run
from support import Perishables, empty_the_dicts_holding, run_tool

import varnel_odds

REFERENCE = pathlib.Path(__file__).resolve().parent / "odds_reference.json"

# (base unit, balance, goal, stop-loss, table maximum)
SETTINGS = [
    (1, 1000, 100, 200, None),
    (1, 1000, 10, 200, None),          # level 3 never fits
    (0.5, 1000.0, 100, 200.0, None),
    (2.5, 500, 50, 300, None),
    (0.37, 250.5, 33.3, 80.25, None),
    (1, 150, 2, 1463, None),           # a win at level 3 drops 11
    (1, 1000, 100, 1500, 150),         # the table maximum stops level 3
    (5, 10000, 1000, 2500, 300.0),
    (0.01, 100, 5, 20, None),
    (3, 1000, 0, 200, None),           # goal 0: reached before the first spin
    (20, 1000, 100, 200, None),        # the first stake 220 does not fit
    (2, 30, 5, 40, 1.5),               # the first per-street stake passes the table
    (0.2, 20.004, 0.605, 26.4049, None),  # settings rounded on entry, not the base unit
]
IDS = [str(settings) for settings in SETTINGS]


def as_reference(odds):
    """An Odds as JSON data; every float is written in its shortest exact form."""
    return {field: tuple(value) if isinstance(value, varnel_odds.Distribution) else value
            for field in type(odds).__match_args__ for value in [getattr(odds, field)]}


def arguments_of(settings):
    base_unit, balance, goal, stop_loss, table_max = settings
    return (base_unit, balance, goal, stop_loss) if table_max is None else settings


def tool_run(settings, multiplier):
    base_unit, balance, goal, stop_loss, table_max = settings
    arguments = ["--balance", balance, "--goal", goal, "--stop-loss", stop_loss,
                 "--base-unit", base_unit, "--multiplier", multiplier, "--json",
                 "--distribution"]
    if table_max is not None:
        arguments += ["--table-max", table_max]
    completed = run_tool(*(value if isinstance(value, str) else repr(value)
                           for value in arguments))
    assert completed.returncode == 0, completed.stderr
    (candidate,) = json.loads(completed.stdout)["candidates"]
    return candidate


@pytest.mark.parametrize("multiplier", [11, 2, 7, 12, 20])
@pytest.mark.parametrize("settings", SETTINGS, ids=IDS)
def test_agrees_exactly_with_the_tool(settings, multiplier):
    try:
        odds = varnel_odds.odds(*arguments_of(settings), multiplier=multiplier)
    except ValueError as error:
        assert tool_run(settings, multiplier)["unsolvable"] == str(error)
        return
    tool = tool_run(settings, multiplier)
    for field in ("p_goal", "p_stop_loss", "p_table_limit", "expected_spins",
                  "expected_final_balance"):
        assert getattr(odds, field) == tool[field], field
    assert tuple(odds.final_balances) == tuple(
        (entry["balance"], entry["probability"]) for entry in tool["final_balances"])


@hypothesis_settings(max_examples=10 if MEMCHECK else 300, deadline=None)
@example(base_unit=1, balance=1000, goal_share=1.5, stop_loss_share=0.0246, table_max=None,
         multiplier=2)  # P(stop-loss) was 1.0000000000000002
@example(base_unit=0.05, balance=10000, goal_share=0.012878, stop_loss_share=0.004655,
         table_max=None, multiplier=2)  # 1.000000000000034
@example(base_unit=0.01, balance=10000, goal_share=0.005892, stop_loss_share=0.725034,
         table_max=None, multiplier=2)  # 2.1 million spins: a sum 1.9e-10 away from 1
@given(base_unit=st.sampled_from([0.01, 0.05, 0.1, 0.5, 1, 2, 5]),
       balance=st.sampled_from([100, 500, 1000, 5000, 10000]),
       goal_share=st.floats(0, 0.3), stop_loss_share=st.floats(0.001, 1),
       table_max=st.one_of(st.none(), st.sampled_from([5, 50, 300])),
       multiplier=st.integers(2, 20))
def test_the_probabilities_are_probabilities_at_every_multiplier(
        base_unit, balance, goal_share, stop_loss_share, table_max, multiplier):
    """Runs of up to millions of spins: the visits' rounding would add up to 1e-10."""
    goal, stop_loss = round(balance * goal_share, 2), round(balance * stop_loss_share, 2)
    try:
        odds = varnel_odds.odds(base_unit, balance, goal, stop_loss, table_max,
                                multiplier=multiplier)
    except ValueError:
        return
    chances = (odds.p_goal, odds.p_stop_loss, odds.p_table_limit)
    assert all(0 <= chance <= 1 for chance in chances), chances
    assert abs(math.fsum(chances) - 1) <= 4e-16, chances
    assert abs(math.fsum(p for _, p in odds.final_balances) - 1) <= 1e-12


def test_gives_the_reference_results_bit_for_bit():
    reference = json.loads(REFERENCE.read_text())
    assert len(reference) == len(SETTINGS)
    for settings, expected in zip(SETTINGS, reference):
        result = json.loads(json.dumps(as_reference(varnel_odds.odds(*arguments_of(settings)))))
        assert result == expected, settings


# (base unit, balance, goal, stop-loss, table maximum, multiplier): a few spins deep each
TINY_SETTINGS = [
    (1, 100, 3, 132, None, 11),      # level 2 fits exactly: a lose-win pair returns
    (0.1, 100, 0.5, 20, None, 11),   # 100, 98.9, 86.8: level 3 never fits
    (1, 150, 2, 1463, None, 11),     # level 3 fits from the start: a win there drops 11
    (1, 200, 2, 1500, 11, 11),       # level 3 would fit, its 121 per street passes 11
    (0.2, 20.004, 0.605, 26.4049, None, 11),  # settings rounded on entry, not the base unit
    (2, 30, 0, 10, None, 11),        # goal 0: reached before the first spin
    (1, 100, 3, 40, None, 2),        # stakes 11, 22: a win at level 2 drops 9 base units
    (1, 100, 3, 60, None, 3),        # stakes 11, 33: a win at level 2 drops 8
    (0.5, 50, 2, 40, None, 7),
    (0.5, 50, 2, 80, None, 12),      # every win gains one base unit
    (1, 100, 5, 160, None, 13),      # a win at level 2 gains two
    (1, 300, 10, 240, None, 20),
    (1, 200, 3, 100, 4, 5),          # level 2 would fit, its 5 per street passes 4
    (0.2, 20.004, 0.605, 26.4049, None, 9),
]


@pytest.mark.parametrize("settings", TINY_SETTINGS, ids=[str(s) for s in TINY_SETTINGS])
def test_agrees_with_the_enumeration_of_every_spin_sequence(settings):
    *run_settings, multiplier = settings
    ended, final_balances, spins, quantiles, unfinished = exact_odds(*settings)
    tolerance = 1e-12 + float(unfinished)
    odds = varnel_odds.odds(*arguments_of(run_settings), multiplier=multiplier)
    assert odds.p_goal == pytest.approx(float(ended["goal"]), abs=tolerance)
    assert odds.p_stop_loss == pytest.approx(float(ended["stop_loss"]), abs=tolerance)
    assert odds.p_table_limit == pytest.approx(float(ended["table_limit"]), abs=tolerance)
    assert odds.expected_spins == pytest.approx(float(spins), abs=1e-9)
    assert dict(odds.final_balances) == pytest.approx(
        {balance: float(weight) for balance, weight in final_balances.items() if weight},
        abs=tolerance)
    assert odds.spins_quantiles == quantiles


# (base unit, balance, goal, stop-loss, multiplier, seed): runs of a few dozen spins
MONTE_CARLO_SETTINGS = [
    (1, 100, 10, 40, 2, 1),
    (1, 200, 10, 100, 5, 2),
    (0.5, 100, 5, 60, 9, 3),
    (1, 200, 20, 150, 13, 4),
    (2, 500, 30, 300, 20, 5),
]


@pytest.mark.heavy
@pytest.mark.parametrize("settings", MONTE_CARLO_SETTINGS,
                         ids=[str(s) for s in MONTE_CARLO_SETTINGS])
def test_a_monte_carlo_of_the_progression_lies_within_four_and_a_half_standard_errors(
        settings):
    base_unit, balance, goal, stop_loss, multiplier, seed = settings
    odds = varnel_odds.odds(base_unit, balance, goal, stop_loss, multiplier=multiplier)
    generator = random.Random(seed)
    runs = 20000
    reached = sum(play_run(base_unit, balance, goal, stop_loss, None, multiplier,
                           generator.randint) == "goal" for _ in range(runs))
    standard_error = math.sqrt(odds.p_goal * (1 - odds.p_goal) / runs)
    assert 0.02 < odds.p_goal < 0.98, "too sure to tell a wrong answer from chance"
    assert abs(reached / runs - odds.p_goal) <= 4.5 * standard_error


def test_the_what_if_of_a_twelvefold_stake():
    assert round(varnel_odds.odds(1, 1000, 100, 200).p_goal * 100, 2) == 27.20
    assert round(varnel_odds.odds(1, 1000, 100, 200, multiplier=12).p_goal * 100, 2) == 30.86
    assert varnel_odds.odds(1, 1000, 100, 200, multiplier=11) == \
        varnel_odds.odds(1, 1000, 100, 200)


def test_the_result_is_an_immutable_record_of_plain_values():
    odds = varnel_odds.odds(1, 1000, 100, 200)
    assert type(odds) is varnel_odds.Odds
    assert odds.p_goal == pytest.approx(0.2720, abs=5e-5)
    assert odds.spins_quantiles == (66, 124, 134)
    assert sum(probability for _, probability in odds.final_balances) == \
        pytest.approx(1, abs=1e-12)
    assert all(type(value) is float for value in odds[:5])
    assert all(type(pair) is tuple and len(pair) == 2 for pair in odds.final_balances)
    assert all(type(spins) is int for spins in odds.spins_quantiles)
    with pytest.raises(AttributeError):
        odds.p_goal = 1.0
    with pytest.raises(TypeError):
        odds[0] = 1.0
    assert repr(odds).startswith("varnel_odds.Odds(p_goal=0.272")


def test_the_final_balances_read_as_the_tuple_of_pairs_they_stand_for():
    pairs = varnel_odds.odds(1, 1000, 100, 200).final_balances
    listed = tuple(pairs)
    assert type(pairs) is varnel_odds.Distribution and isinstance(pairs, collections.abc.Sequence)
    assert len(listed) == len(pairs) == 101
    for index in [0, 5, -1, -len(pairs), len(pairs) - 1, True]:
        assert type(pairs[index]) is tuple and pairs[index] == listed[index]
    for key in [slice(None), slice(3, 10), slice(None, None, -3), slice(10, 3), slice(-5, None, 2),
                slice(-10**30, 10**30), slice(1, 2)]:
        assert type(pairs[key]) is varnel_odds.Distribution and tuple(pairs[key]) == listed[key]
    assert list(reversed(pairs)) == list(reversed(listed))
    assert listed[7] in pairs and (0.5, 0.5) not in pairs
    match pairs:
        case [(lowest, _), *_, (highest, _)]:
            assert (lowest, highest) == (listed[0][0], listed[-1][0])
    # equal to a Distribution of the same pairs, never to a tuple, as a tuple is never a list
    assert pairs == varnel_odds.odds(1, 1000, 100, 200).final_balances == pairs[:]
    assert pairs != pairs[1:] and pairs != listed and not pairs == listed
    view = memoryview(pairs)
    assert (view.readonly, view.format, view.shape, view.strides) == \
        (True, "d", (len(pairs), 2), (16, 8))
    assert view.tolist() == [list(pair) for pair in listed]
    assert bytes(pairs) == struct.pack(f"{2 * len(pairs)}d", *itertools.chain(*listed))
    shown = [repr(pair) for pair in listed]
    assert repr(pairs) == (f"<varnel_odds.Distribution of 101 pairs: {', '.join(shown[:3])}, ..., "
                           f"{', '.join(shown[-3:])}>")
    assert repr(pairs[:1]) == f"<varnel_odds.Distribution of 1 pair: {shown[0]}>"
    assert repr(pairs[:6]) == f"<varnel_odds.Distribution of 6 pairs: {', '.join(shown[:6])}>"
    nothing = pairs[5:2]
    assert (len(nothing), tuple(nothing), bytes(nothing), memoryview(nothing).shape) == \
        (0, (), b"", (0, 2))
    assert repr(nothing) == "<varnel_odds.Distribution of no pairs>"


def get_buffer(exporter, flags):
    """PyObject_GetBuffer(exporter, view, flags), for the requests memoryview() never makes."""
    ctypes.pythonapi.PyObject_GetBuffer.argtypes = [ctypes.py_object, ctypes.c_void_p,
                                                    ctypes.c_int]
    ctypes.pythonapi.PyBuffer_Release.argtypes = [ctypes.c_void_p]
    view = ctypes.create_string_buffer(256)  # larger than a Py_buffer
    ctypes.pythonapi.PyObject_GetBuffer(exporter, ctypes.addressof(view), flags)
    ctypes.pythonapi.PyBuffer_Release(ctypes.addressof(view))


PyBUF_WRITABLE, PyBUF_ND = 0x0001, 0x0008
PyBUF_F_CONTIGUOUS = 0x0040 | 0x0010 | PyBUF_ND


@pytest.mark.parametrize("misuse, error, message", [
    (lambda pairs: pairs[len(pairs)], IndexError, "Distribution index out of range"),
    (lambda pairs: pairs[-len(pairs) - 1], IndexError, "Distribution index out of range"),
    (lambda pairs: pairs[10**30], IndexError, "cannot fit 'int' into an index-sized integer"),
    (lambda pairs: pairs["0"], TypeError, "Distribution indices must be integers or slices, "
                                          "not str"),
    (lambda pairs: pairs[::0], ValueError, "slice step cannot be zero"),
    (lambda pairs: hash(pairs), TypeError, "unhashable type: 'varnel_odds.Distribution'"),
    (lambda pairs: get_buffer(pairs, PyBUF_WRITABLE), BufferError,
     "a Distribution is read-only"),
    (lambda pairs: get_buffer(pairs, PyBUF_F_CONTIGUOUS), BufferError,
     "a Distribution's pairs are C-contiguous only"),
    (lambda pairs: pairs < pairs, TypeError, "'<' not supported between instances of "
                                             "'varnel_odds.Distribution' and "
                                             "'varnel_odds.Distribution'"),
])
def test_a_distribution_refuses_what_a_tuple_would_and_any_write(misuse, error, message):
    pairs = varnel_odds.odds(1, 1000, 100, 200).final_balances
    with pytest.raises(error) as raised:
        misuse(pairs)
    assert str(raised.value) == message
    assert tuple(pairs) == tuple(varnel_odds.odds(1, 1000, 100, 200).final_balances)


def test_a_distribution_is_made_from_pairs_or_its_own_layout_and_pickled_as_its_bytes():
    odds = varnel_odds.odds(1, 1000, 100, 200)
    pairs = odds.final_balances
    made = varnel_odds.Distribution
    for source in [list(pairs), iter(pairs), pairs, bytes(pairs), memoryview(pairs),
                   memoryview(pairs).cast("B"), bytearray(pairs),
                   array.array("d", itertools.chain(*pairs)),
                   [(Fraction(amount), Decimal(repr(chance))) for amount, chance in pairs]]:
        assert made(source) == pairs and type(made(source)) is made
    assert made([]) == made(b"") == pairs[5:2]
    assert tuple(made([(1, 2), (3.5, True)])) == ((1.0, 2.0), (3.5, 1.0))
    season = varnel_odds.season(1, 1000, 100, 200, 3)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(odds, protocol)) == odds
        assert pickle.loads(pickle.dumps(season, protocol)) == season
    assert copy.deepcopy(odds) == odds and copy.copy(pairs) == pairs


class RebindsTheNextPair:
    """A number whose __float__ empties the list of pairs it came from."""

    def __init__(self, pairs):
        self.pairs = pairs

    def __float__(self):
        self.pairs.clear()
        return 2.0


@pytest.mark.parametrize("source, error, message", [
    (1, TypeError, "'int' object is not iterable"),
    ([1], TypeError, "Distribution() takes (amount, probability) pairs"),
    ([(1,)], ValueError, "Distribution() takes (amount, probability) pairs, got a sequence of "
                         "length 1"),
    ([(1, 2, 3)], ValueError, "Distribution() takes (amount, probability) pairs, got a sequence "
                              "of length 3"),
    ([("1", 0.5)], TypeError, "must be real number, not str"),
    ([(1, None)], TypeError, "must be real number, not NoneType"),
    (b"123", ValueError, "Distribution() takes pairs of doubles, 16 bytes each, not 3 bytes"),
    (array.array("d", [1, 2, 3]), ValueError, "Distribution() takes pairs of doubles, 16 bytes "
                                              "each, not 24 bytes"),
    (array.array("i", [1, 2, 3, 4]), TypeError, "Distribution() takes a buffer of doubles or "
                                                "bytes, not of format 'i'"),
    (memoryview(bytes(32)).cast("d")[::2], BufferError, "memoryview: underlying buffer is not "
                                                        "C-contiguous"),
])
def test_a_distribution_refuses_what_is_no_pairs(source, error, message):
    with pytest.raises(error) as raised:
        varnel_odds.Distribution(source)
    assert str(raised.value) == message


def test_a_distribution_holds_the_pairs_as_they_were_read():
    # the rest of the list is gone once the first pair's probability is read
    pairs = [(1.0, None), (2.0, 0.5)]
    pairs[0] = (1.0, RebindsTheNextPair(pairs))
    assert tuple(varnel_odds.Distribution(pairs)) == ((1.0, 2.0),)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        varnel_odds.Distribution([], pairs=[])
    with pytest.raises(TypeError, match=r"takes exactly 1 argument \(0 given\)"):
        varnel_odds.Distribution()


def test_a_signal_handler_runs_while_a_long_list_of_pairs_is_read(ctrl_c_raises):
    import _thread

    pairs = [(float(amount), 1e-6) for amount in range(100_000)]
    # interrupt_main and the call in one C call chain: the signal is pending when the
    # reading starts, and only its checkpoints can run the handler
    steps = [(_thread.interrupt_main,), (varnel_odds.Distribution, pairs)]
    with pytest.raises(KeyboardInterrupt) as raised:
        list(itertools.starmap(operator.call, steps))
    assert [entry.name for entry in traceback.extract_tb(raised.value.__traceback__)][-1] == \
        "Distribution"


def test_a_single_pair_is_fortran_ordered_too():
    single = varnel_odds.odds(1, 1000, 100, 200).final_balances[:1]
    get_buffer(single, PyBUF_F_CONTIGUOUS)


def test_settings_that_end_before_the_first_spin_have_no_run_length():
    assert varnel_odds.odds(3, 1000, 0, 200).spins_quantiles == (0, 0, 0)
    assert varnel_odds.run_length(3, 1000, 0, 200) == (0, 0, 0)


def test_one_settings_dict_serves_the_estimate_and_the_odds(varnel):
    settings = dict(base_unit=1, initial_balance=1000, goal=100, max_loss=200)
    estimate = varnel.Varnel_Percentage(**settings, quiet=True)
    assert estimate == pytest.approx(100 * varnel_odds.odds(**settings).p_goal, abs=2)


# (settings, multiplier, whether odds() gives the quantiles): a walk that climbs one state
# at a time gets them in about the solve's own time, at any size; the others follow the runs
# spin by spin, and beyond about 20 ms of that odds() leaves them to run_length(), which
# gives them at any cost.
RUN_LENGTH_SETTINGS = [
    ((1, 1000, 100, 200), 11, True),         # 289 states, runs of 69 spins on average
    ((0.1, 500, 20, 200), 11, True),         # 2189 states, 245 spins
    ((0.01, 10000, 1000, 2000), 11, True),   # 299989 states, 72974 spins
    ((1, 100000, 100, 50000), 13, True),     # 100 states above the start, 87 spins
    ((0.01, 1000, 100, 200), 13, False),     # 10000 states, 889 spins: about 20 ms
]


@pytest.mark.parametrize("settings, multiplier, given", RUN_LENGTH_SETTINGS,
                         ids=[f"{s}x{m}" for s, m, _ in RUN_LENGTH_SETTINGS])
def test_the_quantiles_are_left_to_run_length_beyond_the_budget(settings, multiplier, given):
    quantiles = varnel_odds.run_length(*settings, multiplier=multiplier)
    assert len(quantiles) == 3 and all(type(spins) is int for spins in quantiles)
    assert varnel_odds.odds(*settings, multiplier=multiplier).spins_quantiles == \
        (quantiles if given else None)


def test_run_length_refuses_before_following_past_its_budget():
    with pytest.raises(ValueError, match="the run length's quantiles would take about [0-9]+ "
                                         "steps over 299989 states, more than the 1000000 "
                                         "allowed"):
        varnel_odds.run_length(0.01, 10000, 1000, 2000, max_state_spins=10**6)
    assert varnel_odds.run_length(1, 1000, 100, 200, max_state_spins=10**6) == (66, 124, 134)
    with pytest.raises(ValueError, match="'max_state_spins' must be 0 or more, got -1"):
        varnel_odds.run_length(1, 1000, 100, 200, max_state_spins=-1)
    with pytest.raises(TypeError, match="'max_state_spins' must be int or None, not float"):
        varnel_odds.run_length(1, 1000, 100, 200, max_state_spins=1.5)


def test_the_largest_settings_the_tool_answers_get_odds_with_quantiles():
    odds = varnel_odds.odds(0.01, 10000, 1000, 2000)
    assert odds.spins_quantiles == (52629, 174820, 258298)
    tool = run_tool("--balance", 10000, "--goal", 1000, "--stop-loss", 2000, "--base-unit",
                    0.01, "--json")
    (candidate,) = json.loads(tool.stdout)["candidates"]
    assert candidate["p_goal"] == odds.p_goal


# (candidates, the pick, the candidates left unsolved)
CHOICES = [
    ([0.125, 1], 1, [0.125]),
    ([2, 0.125, 1], 1, [0.125]),
    ([0.125, 5000], 5000, [0.125]),  # 5000 is not eligible: it scores 0 without a solve
    ([0.5, 2, 5, 1], 1, []),
    ([300, 5000], 300, []),          # none eligible: the first, scoring 0
]


@pytest.mark.parametrize("candidates, best, unsolved", CHOICES,
                         ids=[str(c) for c, _, _ in CHOICES])
def test_best_base_unit_ranks_what_it_can_solve_as_the_tool_does(candidates, best, unsolved):
    choice = varnel_odds.best_base_unit(candidates, 1000, 100, 200)
    assert choice.base_unit == best
    assert [candidate for candidate, _ in choice.unsolved] == unsolved
    assert all(reason.startswith("base unit 0.125: after rounding")
               for _, reason in choice.unsolved)
    options = [option for candidate in candidates for option in ("--base-unit", candidate)]
    tool = run_tool("--balance", 1000, "--goal", 100, "--stop-loss", 200, *options, "--json")
    assert json.loads(tool.stdout)["best"] == best


def test_best_base_unit_refuses_when_no_candidate_can_be_ranked():
    with pytest.raises(ValueError, match="^base unit 0.125: after rounding"):
        varnel_odds.best_base_unit([0.125], 1000, 100, 200)


def test_int_and_float_amounts_give_the_same_odds():
    assert varnel_odds.odds(1, 1000, 100, 200) == varnel_odds.odds(1.0, 1000.0, 100.0, 200.0)
    # rounded on entry like the simulator: 1000.004 is 1000.0
    assert varnel_odds.odds(1, 1000.004, 99.996, 200.001) == varnel_odds.odds(1, 1000, 100, 200)


def test_keywords_name_every_parameter():
    assert varnel_odds.odds(base_unit=1, initial_balance=1000, goal=100, max_loss=1500,
                            table_max=150) == varnel_odds.odds(1, 1000, 100, 1500, 150)
    assert varnel_odds.best_base_unit(candidates=[1, 2], initial_balance=1000, goal=100,
                                      max_loss=200, table_max=None) == \
        varnel_odds.best_base_unit([1, 2], 1000, 100, 200)
    assert varnel_odds.best_base_unit([2, 1], 1000, 100, 200, multiplier=12) == \
        (1, varnel_odds.odds(1, 1000, 100, 200, multiplier=12).p_goal)


# --- best_base_unit: the search's rule with exact scores ---

def test_best_base_unit_agrees_with_the_tool():
    candidates = [0.5, 1, 1.5, 2, 2.5, 5, 10, 20]
    best, p_goal = varnel_odds.best_base_unit(candidates, 1000, 100, 200)
    report = json.loads(tool_json(candidates, 1000, 100, 200))
    assert best == report["best"]
    assert p_goal == next(entry["p_goal"] for entry in report["candidates"]
                          if entry["base_unit"] == best)


def tool_json(candidates, balance, goal, stop_loss):
    arguments = ["--balance", balance, "--goal", goal, "--stop-loss", stop_loss, "--json"]
    for candidate in candidates:
        arguments += ["--base-unit", candidate]
    completed = run_tool(*arguments)
    assert completed.returncode == 0, completed.stderr
    return completed.stdout


def test_best_base_unit_returns_the_candidate_object_as_given():
    first, second = 2.0, 2
    best, p_goal = varnel_odds.best_base_unit((second, first), 1000, 100, 200)
    assert best is second  # the earliest of two equal scores
    assert p_goal == varnel_odds.odds(2, 1000, 100, 200).p_goal


@pytest.mark.parametrize("candidates, expected", [
    ([101, 1, 2], 1),           # above the goal: not eligible
    ([1001, 2, 1], 1),          # above the balance
    ([201, 2, 1], 1),           # above the stop-loss
    ([100, 1], 1),              # equal to the goal: eligible
    ([300, 400], 300),          # nothing eligible: the first, with 0
    ([19, 0.5], 0.5),           # 19 is eligible but its first stake 209 does not fit
    ([float("nan"), 3e12], float),  # not eligible, so never solved
])
def test_best_base_unit_applies_the_search_eligibility(candidates, expected):
    best, p_goal = varnel_odds.best_base_unit(candidates, 1000, 100, 200)
    if expected is float:
        assert math.isnan(best) and p_goal == 0.0
    elif expected == candidates[0] and expected > 200:
        assert (best, p_goal) == (expected, 0.0)
    else:
        assert (best, p_goal) == (expected, varnel_odds.odds(expected, 1000, 100, 200).p_goal)


def test_best_base_unit_takes_any_iterable_once():
    assert varnel_odds.best_base_unit(iter([3, 1]), 1000, 100, 200)[0] == 1
    assert varnel_odds.best_base_unit((c for c in (1, 3)), 1000, 100, 200)[0] == 1


def test_the_settings_outlive_an_emptied_keyword_dict():
    # Iterating the candidates runs Python code, which can reach the call's keyword dict
    # (built by the interpreter for f(**d)) and empty it.
    perishables = Perishables()
    freed_while_iterating = []

    class Candidates:
        def __iter__(self):
            empty_the_dicts_holding(self)
            freed_while_iterating.append(list(perishables.freed))
            return iter([0.5, 1])

    best = varnel_odds.best_base_unit(**dict(
        candidates=Candidates(), initial_balance=perishables.number("initial_balance", 1000),
        goal=perishables.number("goal", 100), max_loss=perishables.number("max_loss", 200),
        table_max=perishables.number("table_max", 100),
        multiplier=perishables.number("multiplier", 11)))
    assert freed_while_iterating == [[]]
    assert best == varnel_odds.best_base_unit([0.5, 1], 1000, 100, 200, 100)
    assert len(perishables.freed) == 5  # the dict did hold the only other references


# --- Errors ---

ODDS_ARGUMENTS = {"base_unit": 1, "initial_balance": 1000, "goal": 100, "max_loss": 200}


@pytest.mark.parametrize("parameter", [*ODDS_ARGUMENTS, "table_max"])
@pytest.mark.parametrize("bad", ["1", Decimal(1), Fraction(1), True, [1]],
                         ids=lambda bad: type(bad).__name__)
def test_an_amount_of_another_type_is_a_type_error_naming_it(parameter, bad):
    arguments = dict(ODDS_ARGUMENTS, **{parameter: bad})
    kinds = "int, float or None" if parameter == "table_max" else "int or float"
    type_name = "decimal.Decimal" if isinstance(bad, Decimal) else type(bad).__name__
    message = f"odds() argument '{parameter}' must be {kinds}, not {type_name}"
    with pytest.raises(TypeError) as raised:
        varnel_odds.odds(**arguments)
    assert str(raised.value) == message
    if parameter == "base_unit":
        return
    search = dict(arguments, candidates=[1])
    del search["base_unit"]
    with pytest.raises(TypeError, match=f"best_base_unit.. argument '{parameter}'"):
        varnel_odds.best_base_unit(**search)


@pytest.mark.parametrize("function, first", [(varnel_odds.odds, 1),
                                             (varnel_odds.best_base_unit, [1])])
@pytest.mark.parametrize("multiplier, error, message", [
    (12.0, TypeError, "argument 'multiplier' must be int, not float"),
    ("12", TypeError, "argument 'multiplier' must be int, not str"),
    (True, TypeError, "argument 'multiplier' must be int, not bool"),
    (None, TypeError, "argument 'multiplier' must be int, not NoneType"),
    (1, ValueError, "argument 'multiplier' must be a whole number from 2 to 20, got 1"),
    (21, ValueError, "argument 'multiplier' must be a whole number from 2 to 20, got 21"),
    (-11, ValueError, "argument 'multiplier' must be a whole number from 2 to 20, got -11"),
    (10**30, ValueError,
     f"argument 'multiplier' must be a whole number from 2 to 20, got {10**30}"),
])
def test_a_multiplier_that_is_not_a_whole_number_from_2_to_20(function, first, multiplier,
                                                              error, message):
    with pytest.raises(error) as raised:
        function(first, 1000, 100, 200, multiplier=multiplier)
    assert str(raised.value) == f"{function.__name__}() {message}"


def test_the_multiplier_is_keyword_only():
    with pytest.raises(TypeError, match="at most 5 positional arguments"):
        varnel_odds.odds(1, 1000, 100, 200, None, 12)


def test_none_is_an_amount_only_for_the_table_maximum():
    with pytest.raises(TypeError, match="argument 'goal' must be int or float, not NoneType"):
        varnel_odds.odds(1, 1000, None, 200)


@pytest.mark.parametrize("candidates, error, message", [
    (5, TypeError, "argument 'candidates' must be an iterable of ints or floats, not int"),
    ([1, "2"], TypeError, "argument 'candidates' must be int or float, not str"),
    ([1, None], TypeError, "argument 'candidates' must be int or float, not NoneType"),
    ([], ValueError, "argument 'candidates' is empty"),
])
def test_bad_candidates(candidates, error, message):
    with pytest.raises(error) as raised:
        varnel_odds.best_base_unit(candidates, 1000, 100, 200)
    assert str(raised.value) == f"best_base_unit() {message}"


def test_an_error_raised_while_iterating_the_candidates_propagates():
    def candidates():
        yield 1
        raise KeyError("host")
    with pytest.raises(KeyError, match="host"):
        varnel_odds.best_base_unit(candidates(), 1000, 100, 200)


# The settings' own rules, and each entry point's words for them: test_setting_rules.py.
@pytest.mark.parametrize("arguments, message", [
    ((0, 1000, 100, 200), "odds() argument 'base_unit' must be more than 0, got 0"),
    ((1, 1000, 100, 10**400), "odds() argument 'max_loss' must be a finite number, got 1"),
    ((1, 1000, 100, 2 * 10**12), "odds() argument 'max_loss' must be at most 1000000000000, "
                                 "got 2000000000000"),
    ((1, 1000, 100, 200, float("-inf")), "odds() argument 'table_max' must be a finite number"),
    ((0.0001, 1000, 100, 200), "a win at level 1 does not raise the balance"),
    ((0.123, 1000, 100, 200), "not a whole number of level-1 win steps"),
    ((0.01, 10**6, 10**5, 10**5), "the exact solver models at most 10000000"),
])
def test_settings_the_solver_cannot_do_are_a_value_error_with_the_reason(arguments, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        varnel_odds.odds(*arguments)


@pytest.mark.parametrize("call, message", [
    (lambda: varnel_odds.odds(1, 1000, 100), "odds() missing required argument 'max_loss' "
                                             "(pos 4)"),
    (lambda: varnel_odds.odds(1, 1000, 100, 200, None, 1), "odds() takes at most 5 positional "
                                                           "arguments (6 given)"),
    (lambda: varnel_odds.odds(1, 1000, 100, 200, limit=5), "'limit' is an invalid keyword "
                                                           "argument for odds()"),
    (lambda: varnel_odds.best_base_unit(), "best_base_unit() missing required argument "
                                           "'candidates' (pos 1)"),
])
def test_a_wrong_call_gets_the_interpreter_s_own_message(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


# --- Other threads and signals while a long answer is built ---
#
# A map of 1000 goals by 200 stop-losses: 200,000 cells, each six blocks of the small-object
# allocator (the cell and its five floats), so the blocks in use, sys.getallocatedblocks(),
# count the objects of the answer made so far. No row of it is long, the answer is.
LONG_MAP = (1, 100, range(1, 1001), range(1, 201))
CELLS = 200_000
# Moves of the blocks count smaller than this are the reading thread's own.
READING_NOISE = 100


@pytest.fixture
def shortest_switch_interval():
    """A thread that waits for the lock asks for it at once; the interpreter then makes the
    holder's next release a switch to that thread, so no hand-over goes unused."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


@pytest.fixture
def ctrl_c_raises():
    """SIGINT with the interpreter's own handler, which a process started with SIGINT ignored
    (a shell's background job) never installs: without it a simulated Ctrl-C does nothing."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


@pytest.fixture
def no_gc_callbacks():
    """Without the callbacks that other tests' tools leave (hypothesis times collections):
    the collections the build runs at its checkpoints then run no bytecode, which would hand
    the lock over as well, and take a pending signal whose exception the collector drops."""
    callbacks = gc.callbacks[:]
    gc.callbacks.clear()
    yield
    gc.callbacks[:] = callbacks


@pytest.fixture
def no_collections():
    """No collection at the build's checkpoints: one runs before the signal handlers, and a
    finalizer of some earlier test's garbage that it calls would take the pending signal,
    its KeyboardInterrupt then ignored as a finalizer's exceptions are."""
    gc.collect()
    gc.disable()
    yield
    gc.enable()


def blocks_read_meanwhile(call, on_reading=lambda blocks: None):
    """call() while another thread, each time it holds the lock, reads the blocks in use and
    passes them to on_reading: (the blocks before the call, the readings that moved by more
    than READING_NOISE, the blocks when the call has returned, its answer still held, or
    raised)."""
    readings = []
    stop = threading.Event()

    def reader():
        last = None
        while not stop.is_set():
            blocks = sys.getallocatedblocks()
            if last is None or abs(blocks - last) > READING_NOISE:
                readings.append(blocks)
                last = blocks
                on_reading(blocks)

    thread = threading.Thread(target=reader)
    thread.start()
    try:
        before = sys.getallocatedblocks()
        answer = None
        try:
            answer = call()
        finally:
            after = sys.getallocatedblocks()
            taken = len(readings)  # not those of the answer being freed
        del answer
    finally:
        stop.set()
        thread.join()
    return before, readings[:taken], after


def blocks_of_the_answer():
    gc.collect()
    before = sys.getallocatedblocks()
    answer = varnel_odds.odds_map(*LONG_MAP)
    grown = sys.getallocatedblocks() - before
    assert sum(map(len, answer)) == CELLS and grown > 6 * CELLS * 0.99  # a few from free lists
    return grown


def halfway(start, size):
    """Whether the blocks in use show an answer of `size` blocks half made."""
    return lambda blocks: start + size / 4 < blocks < start + size * 3 / 4


def begun(start, size):
    """Whether the blocks in use show an answer of `size` blocks begun and not yet half made:
    the other thread comes in there at whichever of some dozen hand-overs the scheduler lets
    it take, and the build has half the answer still to make when the signal comes."""
    return lambda blocks: start + size / 100 < blocks < start + size / 2


@pytest.mark.heavy
def test_another_thread_gets_the_lock_while_a_long_answer_is_built(shortest_switch_interval,
                                                                    no_gc_callbacks):
    size = blocks_of_the_answer()
    before, readings, after = blocks_read_meanwhile(lambda: varnel_odds.odds_map(*LONG_MAP))
    levels = [before, *(blocks for blocks in readings if before < blocks < after), after]
    assert after - before > size * 0.99  # as many, but for free lists
    # The build hands the lock over every hand-over interval (0.8 ms here), dozens of
    # times; the other thread takes a turn at those the scheduler lets it reach, so no share
    # of them is certain on a busy machine, but half the answer is dozens of hand-overs.
    assert max(later - earlier for earlier, later in zip(levels, levels[1:])) <= size / 2, \
        levels


@pytest.mark.heavy
def test_ctrl_c_ends_the_building_of_a_long_answer_and_frees_it(shortest_switch_interval,
                                                                 no_collections, ctrl_c_raises):
    import _thread

    size = blocks_of_the_answer()
    gc.collect()
    start = sys.getallocatedblocks()
    being_made = begun(start, size)
    interrupted = []

    def on_reading(blocks):
        if not interrupted and being_made(blocks):  # never once the answer is whole
            interrupted.append(blocks)
            _thread.interrupt_main()

    with pytest.raises(KeyboardInterrupt):
        blocks_read_meanwhile(lambda: varnel_odds.odds_map(*LONG_MAP), on_reading)
    assert interrupted
    gc.collect()
    assert sys.getallocatedblocks() - start < READING_NOISE


@pytest.mark.heavy
def test_python_code_run_while_an_answer_is_built_never_reaches_it_unfinished(no_gc_callbacks):
    # A collection the interpreter schedules runs at the build's checkpoints, and its
    # callbacks with it: they can look at every object the collector knows.
    goals, stop_losses = len(LONG_MAP[2]), len(LONG_MAP[3])
    size = blocks_of_the_answer()
    gc.collect()
    half_made = halfway(sys.getallocatedblocks(), size)
    seen = []

    def look(phase, info):
        if phase == "stop" and not seen and half_made(sys.getallocatedblocks()):
            seen.append([(len(item), len(gc.get_referents(item))) for item in gc.get_objects()
                         if type(item) is tuple and len(item) in (goals, stop_losses)])

    gc.callbacks.append(look)
    varnel_odds.odds_map(*LONG_MAP)
    assert seen, "no collection ran while the answer was built"
    # the rows made, whole; neither the map nor the row being made
    rows = seen[0]
    assert 0 < len(rows) < goals and rows == [(stop_losses, stop_losses)] * len(rows)


# --- The module as an extension ---

@pytest.mark.heavy
@pytest.mark.skipif(not hasattr(signal, "SIGALRM"), reason="needs SIGALRM (POSIX)")
@pytest.mark.parametrize("solve", [
    lambda: varnel_odds.run_length(1, 2000000, 333333, 666667),      # a third of a second
    lambda: varnel_odds.best_base_unit([0.01], 10000, 1000, 20000),  # 3 million states
], ids=["run_length", "best_base_unit"])
def test_other_threads_run_and_a_signal_handler_that_raises_ends_a_long_solve(solve):
    """The other thread can signal only once it has ticked inside the solve, which it does
    only if the solve lets it run."""
    raised = interrupted_by_other_thread(solve)
    assert raised is not None, "the solve ended before the other thread could signal"
    assert [entry.name for entry in traceback.extract_tb(raised.__traceback__)][-1] == \
        "on_alarm"


def test_works_in_an_interpreter_with_its_own_lock():
    import _xxsubinterpreters as interpreters
    import os

    read_end, write_end = os.pipe()
    interpreter = interpreters.create(isolated=True)
    try:
        interpreters.run_string(interpreter, "\n".join([
            "import os, sys",
            f"sys.path.insert(0, {str(MODULE_DIR)!r})",
            "import varnel_odds",
            "odds = varnel_odds.odds(1, 1000, 100, 200)",
            "best = varnel_odds.best_base_unit([0.5, 1, 2], 1000, 100, 200)",
            f"os.write({write_end}, repr((odds.p_goal, odds.spins_quantiles, best)).encode())",
        ]))
    finally:
        interpreters.destroy(interpreter)
        os.close(write_end)
    with os.fdopen(read_end) as answer:
        text = answer.read()
    odds = varnel_odds.odds(1, 1000, 100, 200)
    assert text == repr((odds.p_goal, odds.spins_quantiles,
                         varnel_odds.best_base_unit([0.5, 1, 2], 1000, 100, 200)))


def test_each_module_object_has_its_own_result_type():
    import importlib.util

    module_spec = importlib.util.find_spec("varnel_odds")
    other = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(other)
    assert other is not varnel_odds and other.Odds is not varnel_odds.Odds
    assert type(other.odds(1, 1000, 100, 200)) is other.Odds


def test_docstrings_and_signatures():
    import inspect

    assert varnel_odds.__doc__
    assert str(inspect.signature(varnel_odds.odds)) == \
        "(base_unit, initial_balance, goal, max_loss, table_max=None, *, multiplier=11)"
    assert str(inspect.signature(varnel_odds.run_length)) == \
        "(base_unit, initial_balance, goal, max_loss, table_max=None, *, multiplier=11, " \
        "max_state_spins=None)"
    assert str(inspect.signature(varnel_odds.best_base_unit)) == \
        "(candidates, initial_balance, goal, max_loss, table_max=None, *, multiplier=11)"
    assert str(inspect.signature(varnel_odds.setting_refusal)) == "(setting, value)"
    assert "ValueError" in varnel_odds.odds.__doc__
    assert "None" in varnel_odds.odds.__doc__  # when the quantiles are left out
    assert varnel_odds.Odds.p_goal.__doc__


@pytest.mark.heavy
def test_no_leaks_on_the_results_and_the_error_paths():
    candidates = [0.5, 1, 2]
    goals = [10, -1, 20]
    pairs = varnel_odds.odds(1, 1000, 10, 200).final_balances
    listed, laid_out, odd_bytes = list(pairs), bytes(pairs), bytes(24)
    wrong_format = array.array("i", [1, 2, 3, 4])
    watched = [*candidates, *goals, varnel_odds.Odds, varnel_odds.Season, varnel_odds.MapCell,
               varnel_odds.Distribution, pairs, listed, laid_out, odd_bytes, wrong_format]

    def calls():
        varnel_odds.odds(1, 1000, 10, 200)
        varnel_odds.run_length(1, 1000, 10, 200)
        varnel_odds.best_base_unit(candidates, 1000, 10, 200)
        varnel_odds.best_base_unit([0.125, *candidates], 1000, 10, 200)
        varnel_odds.setting_refusal("goal", -1)
        varnel_odds.season(1, 1000, 10, 200, 3)
        varnel_odds.odds_map(1, 1000, goals, [200, 100])
        pairs[1], pairs[-2:], repr(pairs), memoryview(pairs).tolist(), list(pairs)
        varnel_odds.Distribution(listed), varnel_odds.Distribution(laid_out)
        pickle.loads(pickle.dumps(pairs))
        for bad in (lambda: pairs[len(pairs)], lambda: pairs["0"], lambda: hash(pairs),
                    lambda: varnel_odds.Distribution(odd_bytes),
                    lambda: varnel_odds.Distribution(wrong_format),
                    lambda: varnel_odds.Distribution([*listed, (1, "x")]),
                    lambda: varnel_odds.Distribution([(1, 2, 3)]),
                    lambda: varnel_odds.odds(1, "x", 10, 200),
                    lambda: varnel_odds.run_length(1, 1000, 10, 200, max_state_spins=0),
                    lambda: varnel_odds.setting_refusal("limit", 1),
                    lambda: varnel_odds.odds(0, 1000, 10, 200),
                    lambda: varnel_odds.best_base_unit([1, "2"], 1000, 10, 200),
                    lambda: varnel_odds.best_base_unit([], 1000, 10, 200),
                    lambda: varnel_odds.season(1, 1000, 10, 2000, 3),
                    lambda: varnel_odds.season(1, 1000, 10, 200, 0),
                    lambda: varnel_odds.season(1, 1000, 10, 200, "3"),
                    lambda: varnel_odds.odds_map(1, 1000, goals, [200, "x"]),
                    lambda: varnel_odds.odds_map(0, 1000, goals, [200])):
            try:
                bad()
            except (IndexError, TypeError, ValueError):
                pass

    for _ in range(200):
        calls()
    gc.collect()
    counts = [sys.getrefcount(item) for item in watched]
    before = sys.getallocatedblocks()
    for _ in range(3000 if not MEMCHECK else 30):
        calls()
    gc.collect()
    assert sys.getallocatedblocks() - before < 300
    assert [sys.getrefcount(item) for item in watched] == counts
