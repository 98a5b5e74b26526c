"""The simulated table's rounds: the betting window, the wheel, the player's turn as the host's
checks report it, and what the table records about clicks that do not fit."""

import random

import pytest

from simhost.clock import VirtualClock
from simhost.host import Host
from simhost.settings import load_settings

START = 1_000_000.0
OPENS = START + 10           # pre_start 10; each round: a 20 s window, then a 10 s spin
SEED = 11
BALANCE = 1000
ELEVEN = range(2, 13)


def make_host(tmp_path, balance=BALANCE, **overrides):
    settings = load_settings(**{**dict(seed=SEED, chips=(1, 5, 25), street_limit=1000,
                                       pre_start=10, betting_window=20, spin_time=10,
                                       last_call=5, screen_look=0), **overrides})
    return Host(settings, data_folder=tmp_path, clock=VirtualClock(START), balance=balance)


@pytest.fixture
def host(tmp_path):
    return make_host(tmp_path)


def first_numbers(count):
    wheel = random.Random(SEED)
    return [wheel.randrange(37) for _ in range(count)]


def bet_one_chip(host, chip=1, streets=ELEVEN):
    host.click_at_base_unit("c", "t", "EUR", chip, 100, 100, "v")
    for street in streets:
        host.click_on_triple("c", "t", street)


def test_one_round_through_the_checks_of_the_live_run(host):
    clock = host.clock
    assert host.is_light("c", "t")
    assert not host.can_I_bet("c", "t")
    assert not host.bet_time_closed("c", "t")
    clock.sleep(10)
    assert not host.is_light("c", "t")

    # The betting phase's gate hands out the round once.
    assert host.can_I_bet("c", "t")
    assert not host.can_I_bet("c", "t")
    bet_one_chip(host)
    assert clock.time() == OPENS

    # The result phase: the checks wait for the window's end, then for the ball.
    assert host.bet_time_closed("c", "t")
    assert clock.time() == OPENS + 20
    assert host.can_I_bet("c", "t")
    assert clock.time() == OPENS + 30
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    number = host.result_check("c", "t", 1)
    assert number == first_numbers(1)[0]

    # The next round's window is open: the next gate hands it out, with no wait.
    assert not host.bet_time_closed("c", "t")
    assert host.can_I_bet("c", "t")
    assert clock.time() == OPENS + 30
    assert host.table.events == [("turn", 0), ("read", 0, number), ("turn", 1)]
    assert host.table.take_incidents() == []


def test_no_bet_is_begun_in_the_last_call(host):
    host.clock.sleep(10 + 15.5)
    assert not host.can_I_bet("c", "t")
    host.clock.sleep(4.4)
    assert not host.can_I_bet("c", "t")
    host.clock.sleep(10.1)
    assert host.can_I_bet("c", "t")
    assert host.table.events == [("turn", 1)]


def test_rounds_without_a_bet_still_spin(host):
    host.clock.sleep(10 + 2 * 30 + 1)
    assert host.can_I_bet("c", "t")
    bet_one_chip(host)
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    assert host.result_check("c", "t", 1) == first_numbers(3)[2]
    bets = host.table.take_bets()
    assert [(bet.round, bet.staked, bet.number) for bet in bets] == [(2, 1100, first_numbers(3)[2])]


def test_looking_at_the_screen_takes_time(tmp_path):
    host = make_host(tmp_path, screen_look=0.05)
    looks = 0
    while host.is_light("c", "t"):
        looks += 1
    assert host.clock.time() >= OPENS
    assert 195 <= looks <= 200


def read_round(host):
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    return host.result_check("c", "t", 1)


def test_double_and_repeat(host):
    host.clock.sleep(10)
    assert host.can_I_bet("c", "t")
    bet_one_chip(host)
    host.click_at_double("c", "t", 100, "v")
    host.click_at_double("c", "t", 100, "v")
    read_round(host)
    host.clock.sleep(1)
    assert host.can_I_bet("c", "t")
    host.click_at_repeat("c", "t", 100, "v")
    assert host.table.felt.stakes == {street: 400 for street in ELEVEN}
    host.click_at_double("c", "t", 100, "v")
    read_round(host)
    bets = host.table.take_bets()
    assert [bet.stakes for bet in bets] == [{street: 400 for street in ELEVEN},
                                           {street: 800 for street in ELEVEN}]
    assert host.table.take_incidents() == []


def late_click(host):
    assert host.can_I_bet("c", "t")
    host.click_at_base_unit("c", "t", "EUR", 1, 100, 100, "v")
    host.clock.sleep(20)
    host.click_on_triple("c", "t", 2)


def unknown_chip(host):
    assert host.can_I_bet("c", "t")
    host.click_at_base_unit("c", "t", "EUR", 2, 100, 100, "v")
    host.click_on_triple("c", "t", 3)


def off_the_felt(host):
    assert host.can_I_bet("c", "t")
    host.click_at_base_unit("c", "t", "EUR", 1, 100, 100, "v")
    host.click_on_triple("c", "t", 13)


def repeat_first(host):
    assert host.can_I_bet("c", "t")
    host.click_at_repeat("c", "t", 100, "v")


def over_the_limit(host):
    assert host.can_I_bet("c", "t")
    bet_one_chip(host, chip=25, streets=[4])
    host.click_at_double("c", "t", 100, "v")


def no_turn(host):
    bet_one_chip(host, streets=[5])
    host.clock.sleep(20)
    host.can_I_bet("c", "t")


def read_out_of_turn(host):
    assert host.result_check("c", "t", 1) == 0


@pytest.mark.parametrize("play, incidents", [
    (late_click, [(1, "click on street 2 while no betting window was open")]),
    (unknown_chip, [(0, "chip 2 is not on this table"),
                    (0, "click on street 3 with no chip selected")]),
    (off_the_felt, [(0, "click on street 13, which is not on the felt")]),
    (repeat_first, [(0, "repeat with no earlier bet")]),
    (over_the_limit, [(0, "street 4 holds 50.00, above the street limit 10.00")]),
    (no_turn, [(0, "chips on the felt in a round the host did not give")]),
    (read_out_of_turn, [(0, "result read while none was on show")]),
])
def test_the_table_records_what_does_not_fit(tmp_path, play, incidents):
    host = make_host(tmp_path, street_limit=10)
    host.clock.sleep(10)
    play(host)
    host.clock.sleep(60)
    host.table.catch_up()
    assert host.table.take_incidents() == incidents


# The wheel's first number, 28, is on street 10.
LOSING_STREETS = [*range(1, 10), 11, 12]


def a_chip_over_the_balance(host):
    assert host.can_I_bet("c", "t")
    bet_one_chip(host)
    bet_one_chip(host, chip=5, streets=[2])


def doubling_over_the_balance(host):
    assert host.can_I_bet("c", "t")
    bet_one_chip(host)
    host.click_at_double("c", "t", 12, "v")


def repeating_after_a_loss(host):
    assert host.can_I_bet("c", "t")
    bet_one_chip(host, streets=LOSING_STREETS)
    read_round(host)
    assert host.can_I_bet("c", "t")
    host.click_at_repeat("c", "t", 12, "v")


def all_in_after_a_win(host):
    assert host.can_I_bet("c", "t")
    bet_one_chip(host)
    read_round(host)
    assert host.can_I_bet("c", "t")
    bet_one_chip(host, streets=[*ELEVEN, 2, 3, 4])


@pytest.mark.parametrize("play, staked, incidents", [
    (a_chip_over_the_balance, [1100],
     [(0, "click on street 2 would bring the felt to 16.00, above the balance 12.00")]),
    (doubling_over_the_balance, [1100],
     [(0, "double would bring the felt to 22.00, above the balance 12.00")]),
    (repeating_after_a_loss, [1100, 0],
     [(1, "repeat would bring the felt to 11.00, above the balance 1.00")]),
    # 12 - 11 + 12 after the win: a felt of 13 is taken, 14 is not.
    (all_in_after_a_win, [1100, 1300],
     [(1, "click on street 4 would bring the felt to 14.00, above the balance 13.00")]),
])
def test_the_table_gives_no_credit(tmp_path, play, staked, incidents):
    host = make_host(tmp_path, balance=12)
    host.clock.sleep(10)
    play(host)
    host.clock.sleep(60)
    host.table.catch_up()
    assert [bet.staked for bet in host.table.take_bets()] == staked
    assert host.table.take_incidents() == incidents


def test_real_time_waits_on_the_wall_clock(tmp_path, monkeypatch):
    from simhost import clock

    class WallClock:
        now = START
        slept = []

        @classmethod
        def time(cls):
            return cls.now

        @classmethod
        def sleep(cls, seconds):
            cls.slept.append(seconds)
            cls.now += seconds

    monkeypatch.setattr(clock, "_time", WallClock)
    host = Host(load_settings(real_time=True, pre_start=0, screen_look=0, betting_window=20,
                              spin_time=10), data_folder=tmp_path, balance=BALANCE)
    assert isinstance(host.clock, clock.RealClock)
    assert host.can_I_bet("c", "t")
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    assert [seconds for seconds in WallClock.slept if seconds] == [20, 10]
