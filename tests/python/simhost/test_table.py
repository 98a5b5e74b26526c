"""The simulated table's parts on their own: composing stakes from chips, the felt, the
wheel, and the check of every felt against the stake the plug-in deducted."""

import random

import pytest
from hypothesis import given, settings as hypothesis_settings, strategies as st

from simhost import chips
from simhost.audit import check_spins, deducted_stake, felt_differences
from simhost.clock import VirtualClock
from simhost.felt import Felt, payout, street_of
from simhost.host import Host
from simhost.settings import load_settings
from simhost.table import Bet
from simhost.wheel import Wheel

START = 1_000_000.0
ELEVEN = tuple(range(2, 13))


def table_settings(**overrides):
    timing = dict(pre_start=10, betting_window=20, spin_time=10, last_call=5, screen_look=0)
    return load_settings(**{**timing, **overrides})


@pytest.fixture
def host(tmp_path):
    return Host(table_settings(chips=(1, 5, 25, 100, 500), street_limit=5000),
                data_folder=tmp_path, clock=VirtualClock(START), balance=START)


# Composing stakes.

@pytest.mark.parametrize("amount, chip_set, expected", [
    (0, (10, 50), {}),
    (1210, (10, 50, 100, 500, 1000), {1000: 1, 100: 2, 10: 1}),
    (6, (1, 3, 4), {3: 2}),                   # not the greedy 4 + 1 + 1
    (30, (10, 25), {10: 3}),
    (15, (10, 25), None),
    (5, (10, 50), None),                      # below the finest step of the chips
    (13310, (10, 50, 100, 500, 2500, 10000), {10000: 1, 2500: 1, 500: 1, 100: 3, 10: 1}),
])
def test_fewest_chips(amount, chip_set, expected):
    assert chips.fewest_chips(amount, chip_set) == expected
    if expected:
        assert list(expected) == sorted(expected, reverse=True)


def brute_force_fewest(amount, chip_set):
    best = {0: 0}
    for total in range(1, amount + 1):
        options = [best[total - chip] + 1 for chip in chip_set if total - chip in best]
        if options:
            best[total] = min(options)
    return best.get(amount)


@hypothesis_settings(max_examples=200, deadline=None)
@given(amount=st.integers(0, 400),
       chip_set=st.sets(st.integers(1, 60), min_size=1, max_size=5).map(tuple))
def test_fewest_chips_is_the_fewest_that_add_up(amount, chip_set):
    combination = chips.fewest_chips(amount, chip_set)
    fewest = brute_force_fewest(amount, chip_set)
    if fewest is None:
        assert combination is None
    else:
        assert sum(chip * count for chip, count in combination.items()) == amount
        assert sum(combination.values()) == fewest
        assert set(combination) <= set(chip_set)


def play_plan(bets, doubles, streets=ELEVEN):
    """Places a plan the way the live run does, on a felt."""
    felt = Felt()
    for index, bet in enumerate(bets):
        if bet != 0:
            felt.select(bet)
            for street in streets:
                felt.place(street)
        for _ in range(doubles[index]):
            felt.double()
    return felt.stakes


@pytest.mark.parametrize("amount, chip_set, bets, doubles", [
    (12, (1,), [1, 1, 0, 0], [1, 1, 1, 0]),
    (1, (1, 5), [1], [0]),
    (40, (1, 5, 10), [10, 0, 0], [1, 1, 0]),     # 4 tens, not 8 fives or 40 ones
    (121, (1, 5, 25, 100), [1, 1, 1, 1, 0, 0, 1], [1, 1, 1, 1, 1, 1, 0]),
])
def test_double_plan_digits(amount, chip_set, bets, doubles):
    assert chips.double_plan(amount, chip_set, 11) == (bets, doubles)


@hypothesis_settings(max_examples=200, deadline=None)
@given(amount=st.integers(1, 200_000),
       chip_set=st.sets(st.sampled_from([10, 20, 50, 100, 500, 1000, 2500]), min_size=1)
       .map(tuple))
def test_double_plan_reproduces_the_stake_on_every_street(amount, chip_set):
    plan = chips.double_plan(amount, chip_set, 11)
    if all(amount % chip for chip in chip_set):
        assert plan is None
        return
    bets, doubles = plan
    assert len(bets) == len(doubles) and doubles[-1] == 0
    assert play_plan(bets, doubles) == {street: amount for street in ELEVEN}


@pytest.mark.parametrize("total, answer", [
    # Per street 121: a plan needs 5 chip steps and 6 doubles, 66 clicks; the fewest chips,
    # 100 + 5 + 5 + 5 + 5 + 1, need 69.
    (1331, ([1, 1, 1, 1, 0, 0, 1], [1, 1, 1, 1, 1, 1, 0])),
    (121, "Old way"),      # 11 = 5 + 5 + 1: 35 clicks against a plan's 39
    (11, "Old way"),
    (1331.5, "Old way"),   # not eleven equal street stakes
    (55, "Old way"),       # one chip of 5 per street
])
def test_optimize_bet_placement(host, total, answer):
    assert host.optimize_bet_placement("c", "t", "EUR", 11, total, "v") == answer


def test_plans_and_combinations_name_the_chips_as_the_table_does(tmp_path):
    host = Host(table_settings(chips=(0.1, 0.5, 1, 5)), data_folder=tmp_path,
                clock=VirtualClock(START), balance=START)
    assert host.find_best_combination("c", "t", "EUR", 12.100000000000001, "v") == \
        {5: 2, 1: 2, 0.1: 1}
    bets, doubles = host.optimize_bet_placement("c", "t", "EUR", 11, 1464.1, "v")
    assert {bet for bet in bets if bet} == {0.1}
    stakes = play_plan([round(bet * 100) for bet in bets], doubles)
    assert set(stakes.values()) == {13310}


def test_a_stake_the_chips_cannot_make_is_refused(host):
    with pytest.raises(ValueError, match="cannot be made"):
        host.find_best_combination("c", "t", "EUR", 0.5, "v")
    with pytest.raises(ValueError, match="whole number of cents"):
        host.find_best_combination("c", "t", "EUR", 1.234, "v")


def test_base_units_are_the_chips_a_street_may_carry(tmp_path):
    host = Host(table_settings(chips=(100, 0.5, 5, 1000), street_limit=300),
                data_folder=tmp_path, clock=VirtualClock(START), balance=START)
    assert host.get_base_units("c", "t", "EUR") == [0.5, 5, 100]
    assert host.max_bets("c", "t")[2] == 300


@pytest.mark.parametrize("seconds, text", [
    (0, "0:00:00"), (59, "0:00:59"), (60, "0:01:00"), (3599, "0:59:59"), (3661, "1:01:01"),
    (90000, "25:00:00"),
])
def test_format_time(host, seconds, text):
    assert host.format_time(seconds) == text


def test_format_time_refuses_a_negative_duration(host):
    with pytest.raises(ValueError):
        host.format_time(-1)


# The wheel and the felt.

def test_the_wheel_draws_from_its_own_generator():
    random.seed(5)
    shared = random.getstate()
    wheel = Wheel(7)
    drawn = [wheel.spin() for _ in range(500)]
    assert random.getstate() == shared
    reference = random.Random(7)
    assert drawn == [reference.randrange(37) for _ in range(500)]
    assert set(drawn) == set(range(37))


@pytest.mark.parametrize("number, street, paid", [
    (0, None, 0), (1, 1, 1200), (3, 1, 1200), (4, 2, 0), (34, 12, 0), (36, 12, 0),
])
def test_payout(number, street, paid):
    assert street_of(number) == street
    assert payout({1: 100, 5: 100}, number) == paid


def bet_stakes(per_street, streets=ELEVEN):
    return {street: per_street for street in streets}


@pytest.mark.parametrize("stakes, deducted, differences", [
    (bet_stakes(10), 110, []),
    (bet_stakes(10), 120, ["the felt holds 1.10, the plug-in deducted 1.20",
                           "the stake 1.20 does not split into 11 equal street stakes"]),
    ({**bet_stakes(10), 2: 20}, 120,
     ["the stake 1.20 does not split into 11 equal street stakes"]),
    ({**bet_stakes(10), 2: 20, 12: 0}, 110,
     ["10 streets are covered, not 11", "street 2 holds 0.20, one eleventh of the stake is 0.10"]),
    (bet_stakes(10, range(2, 12)), 110,
     ["the felt holds 1.00, the plug-in deducted 1.10", "10 streets are covered, not 11"]),
    (bet_stakes(10, [1, 2, *range(4, 13)]), 110, []),
    ({}, 110, ["the felt holds 0.00, the plug-in deducted 1.10", "0 streets are covered, not 11"]),
])
def test_felt_differences(stakes, deducted, differences):
    assert felt_differences(stakes, deducted) == differences


@pytest.mark.parametrize("before, after, won, stake", [
    (100, 98.9, False, 110),
    (98.9, 100.0, True, 1210),
    (100.0, 101.1, True, 1210),
    (1000.1, 1000.2, True, 110),
    (86.8, 86.8, False, 0),
])
def test_deducted_stake(before, after, won, stake):
    assert deducted_stake(before, after, won) == stake


def test_check_spins_pairs_bets_with_the_balance_history():
    bets = [Bet(0, bet_stakes(10), True, number=20, paid=0),
            Bet(2, bet_stakes(110), True, number=5, paid=1320),
            Bet(3, bet_stakes(10, range(1, 12)), True, number=36, paid=0)]
    checks, incidents = check_spins(bets, [100, 98.9, 100.0, 98.9])
    assert [(check.spin, check.round, check.number, check.felt, check.deducted)
            for check in checks] == [(1, 0, 20, 110, 110), (2, 2, 5, 1210, 1210),
                                     (3, 3, 36, 110, 110)]
    assert [check.differences for check in checks] == [[], [], []]
    assert incidents == []
    _, incidents = check_spins(bets, [100, 98.9])
    assert incidents == ["the balance history has 1 steps for 3 bets"]
