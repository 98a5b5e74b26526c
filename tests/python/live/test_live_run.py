"""One live run (Varnel_Strategy) against the recording host stand-ins.

Each scenario of the table is played twice with the same host answers: through the extension
and through the plain transcription in oracles/live_run.py. The two must leave identical logs
(every host call, wait, window call, clock and date call, file-system call and built-in call,
in order, each argument described at the moment of the call: value, type, and which list
objects are one and the same) and must end alike (the same return or the same error).
The tests after the table check what the transcription cannot vouch for by itself.
"""

import builtins
import contextlib
import dataclasses
import datetime as datetime_module
import faulthandler
import gc
import operator
import os
import pathlib
import shutil
import signal
import sys
import types
from decimal import Decimal
from typing import Callable, Optional

import pytest

from hoststubs import Dravik, clock, recorder, sparkel
from hoststubs.recorder import Scripted
from oracles import live_run as oracle
from support import QuietClock, QuietWindow, built_sender_address, entry_names


PARAMETERS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
              "number", "to_addr", "version", "liveStats")


class HostValue:
    """An opaque value of the host's, passed on and never inspected."""

    def __init__(self, label):
        self.label = label

    def __repr__(self):
        return f"<{self.label}>"


VERSION = HostValue("version")

BASE_ARGUMENTS = dict(casino="Casino Aurora", table="Table 4", currency="EUR", base_unit=1,
                      initial_balance=1000, goal=3, max_loss=600, number=5,
                      to_addr="player@example.org", version=VERSION, liveStats=True)


def one_chip_per_street(casino, table, currency, stake, version):
    return {stake: 1}


# A table that always takes bets and always has a result; street 5 (13, 14, 15) is open.
OPEN_TABLE = dict(can_I_bet=True, bet_time_closed=True,
                  find_best_combination=one_chip_per_street,
                  format_time=lambda seconds: f"{seconds} s")


def results(*numbers, then=0):
    """Winning numbers in turn, then losses (0), which soon end any run at its stop-loss."""
    return Scripted(*numbers, then=then)


# --- Logging: every call described when it is made ---------------------------------------

class DescribingLog(list):
    """Stands in for ``recorder.calls``: keeps the calls and, beside them, each call's
    arguments described as they were at the call (lists grow after they are passed)."""

    def __init__(self):
        super().__init__()
        self.described = []
        self._identities = {}

    def append(self, entry):
        name, args, kwargs = entry
        super().append(entry)
        self.described.append((name, self.describe(args), self.describe(kwargs)))

    def clear(self):
        super().clear()
        self.described.clear()
        self._identities.clear()

    def _identity(self, value):
        # The log holds every described object, so no id is reused during a play.
        return self._identities.setdefault(id(value), len(self._identities))

    def describe(self, value):
        kind = type(value)
        if kind in (int, bool, str, bytes, type(None)):
            return (kind.__name__, value)
        if kind in (float, Decimal):
            return (kind.__name__, repr(value))
        if kind is tuple:
            return ("tuple",) + tuple(self.describe(item) for item in value)
        if kind is dict:
            return ("dict",) + tuple((self.describe(key), self.describe(item))
                                     for key, item in value.items())
        if isinstance(value, list):
            return ("list", kind.__name__, self._identity(value)) + tuple(
                self.describe(item) for item in value)
        if isinstance(value, TracedNumber):
            return ("TracedNumber", self.describe(value.value))
        if isinstance(value, (int, float)):
            return (kind.__qualname__, repr(value), self._identity(value))
        return (kind.__qualname__, self._identity(value))


def logged(name, function):
    def call(*args, **kwargs):
        recorder.calls.append((name, args, kwargs))
        return function(*args, **kwargs)
    return call


def recording_os():
    """The four os functions a live run uses, each call logged."""
    return types.SimpleNamespace(
        getenv=logged("os.getenv", os.getenv),
        makedirs=logged("os.makedirs", os.makedirs),
        stat=logged("os.stat", os.stat),
        path=types.SimpleNamespace(join=logged("os.path.join", os.path.join)))


TRACED_BUILTINS = ("int", "range", "len", "round")  # and open, which also keeps its files


class RunawayRun(Exception):
    pass


class Clock(clock.FakeClock):
    """The fake clock, with its readings logged and a bound on the waits of one run."""

    def __init__(self, start=1_700_000_000.0, wait_limit=100_000):
        super().__init__(start)
        self.waits_left = wait_limit

    def time(self):
        recorder.calls.append(("time.time", (), {}))
        return super().time()

    def sleep(self, seconds):
        self.waits_left -= 1
        if self.waits_left < 0:
            raise RunawayRun("the run does not end")
        super().sleep(seconds)


class FakeDatetime(datetime_module.datetime):
    """``datetime`` as the run sees it: a fixed moment, each use logged."""

    moment = (2024, 3, 5, 23, 59, 58)

    @classmethod
    def now(cls, tz=None):
        recorder.calls.append(("datetime.now", (), {}))
        return cls(*cls.moment)

    def strftime(self, format):
        recorder.calls.append(("strftime", (format,), {}))
        return super().strftime(format)


class Truth:
    """A liveStats value whose truth tests are logged and answered in turn."""

    def __init__(self, *answers):
        self.answers = Scripted(*answers)

    def __bool__(self):
        recorder.calls.append(("bool(liveStats)", (), {}))
        return self.answers()


class SelfUnequal(float):
    """A balance for which even ``x != x`` holds."""

    def __ne__(self, other):
        return True


class TracedNumber:
    """An amount whose every operation is logged: the order of the run's arithmetic and the
    side each operand stands on show in the log."""

    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return f"TracedNumber({self.value!r})"

    def __hash__(self):
        return hash(self.value)


def _traced_operation(name, operation):
    def method(self, *others):
        recorder.calls.append((f"TracedNumber.{name}", (self.value, *others), {}))
        plain = [other.value if isinstance(other, TracedNumber) else other for other in others]
        result = operation(self.value, *plain)
        return result if isinstance(result, bool) else TracedNumber(result)
    return method


for _name, _operation in {
        "__add__": operator.add, "__radd__": lambda own, other: other + own,
        "__sub__": operator.sub, "__rsub__": lambda own, other: other - own,
        "__mul__": operator.mul, "__rmul__": lambda own, other: other * own,
        "__truediv__": operator.truediv, "__rtruediv__": lambda own, other: other / own,
        "__lt__": operator.lt, "__le__": operator.le, "__gt__": operator.gt,
        "__ge__": operator.ge, "__eq__": operator.eq, "__ne__": operator.ne,
        "__round__": round}.items():
    setattr(TracedNumber, _name, _traced_operation(_name, _operation))
del _name, _operation


class LoggedSequence:
    """A plan's ``bets`` or ``doubles``: each len() and each index asked for is logged."""

    def __init__(self, label, items):
        self.label = label
        self.items = items

    def __len__(self):
        recorder.calls.append((f"len({self.label})", (), {}))
        return len(self.items)

    def __getitem__(self, index):
        recorder.calls.append((f"{self.label}[]", (index,), {}))
        return self.items[index]


class ItemsOf:
    """A mapping of chips whose items() gives the entries as listed, pairs or not."""

    def __init__(self, *entries):
        self.entries = entries

    def items(self):
        return list(self.entries)


# --- Scenarios --------------------------------------------------------------------------

@dataclasses.dataclass
class Form:
    """The form data folder before the run. ``content`` None: no form_data.txt at all."""
    content: Optional[str]
    filled_on_read: int = 0  # the host writes ``later`` just before this read of the run
    later: str = ""
    appdata_set: bool = True


@dataclasses.dataclass
class Scenario:
    name: str
    arguments: dict
    host: Callable[[], dict]  # fresh answers for each play
    fresh_arguments: Callable[[], dict] = dict  # arguments with state of their own
    keywords_from: Optional[int] = None  # arguments from this position on go by keyword
    form: Optional[Form] = None


def scenario(name, host=dict, fresh=dict, keywords_from=None, form=None, **arguments):
    return Scenario(name, arguments, host, fresh, keywords_from, form)


def plan(*answers, then="Old way"):
    return dict(optimize_bet_placement=Scripted(*answers, then=then))


FORM_7 = '{"option_menu_ST_varnel": ["7"]}'

SCENARIOS = [
    # Wins and losses at several levels.
    scenario("three wins at level 1, the later two by repeat",
             host=lambda: dict(result_check=results(7, 8, 9))),
    scenario("losses up to level 3, then wins", base_unit=0.1, initial_balance=100,
             goal=1.5, max_loss=200, host=lambda: dict(result_check=results(14, 0, 1, 2))),
    scenario("a win above level 1 is followed by a method query, not a repeat",
             host=lambda: dict(result_check=results(0, 20, 21, 22))),
    scenario("two losses end at the stop-loss: Lost", base_unit=0.1, initial_balance=100,
             goal=5, max_loss=20, host=lambda: dict(result_check=results(0, 0))),
    # The three placements.
    scenario("plans with chips of 0 and doubles, between Old way answers", max_loss=5000,
             host=lambda: dict(result_check=results(0, 0, 0),
                               **plan("plan", ([0.5, 0, 1, 0.0], [0, 2, 0.0, 1]), "Old way",
                                      "plan", [[2], [3]]))),
    scenario("plan as an iterator, and an empty plan", max_loss=5000,
             host=lambda: dict(result_check=results(0, 0),
                               **plan("plan", iter([[1, 2], [1, 0]]), "plan", ([], [])))),
    scenario("plan entries read through logging sequences",
             host=lambda: dict(result_check=results(7), **plan(
                 "plan", (LoggedSequence("bets", [1, 0, 2]),
                          LoggedSequence("doubles", [1, 0, 0]))))),
    scenario("chip mappings with count 0, several chips, and an empty mapping", max_loss=5000,
             host=lambda: dict(result_check=results(0, 0),
                               find_best_combination=Scripted({5: 0, 1: 2}, {},
                                                              {0.5: 1, 10: 3}))),
    # The host's checks.
    scenario("can_I_bet and bet_time_closed false in some iterations",
             host=lambda: dict(can_I_bet=Scripted(False, True, True, False, True, False,
                                                  then=True),
                               bet_time_closed=Scripted(True, False, True, True, then=True),
                               result_check=results(7, 0, 8))),
    scenario("the pre-start check holds three times: mute once, speak twice",
             host=lambda: dict(is_light=Scripted(True, True, True, False),
                               result_check=results(7, 8, 9))),
    # How a run ends.
    scenario("the table maximum ends the run: Table Limit",
             host=lambda: dict(max_bets=(0, 0, 5), result_check=results(0))),
    scenario("the second max_bets answer allows the stake: Tied",
             host=lambda: dict(max_bets=Scripted((0, 0, 100), (0, 0, 5), then=(0, 0, 100)),
                               result_check=results(0))),
    scenario("goal 0: no iteration, Won", goal=0),
    scenario("goal below 0", goal=-5, liveStats=False),
    scenario("stop-loss below the first stake: Tied", max_loss=5),
    scenario("stop-loss below the first stake, table maximum below the base unit",
             max_loss=5, host=lambda: dict(max_bets=(0, 0, 0.5))),
    scenario("balance != initial_balance asks the objects even when they are one",
             initial_balance=SelfUnequal(1000.0), max_loss=5),
    # The open street and the winning numbers.
    scenario("street 1 open: 3 loses, 4 wins", number=1,
             host=lambda: dict(result_check=results(3, 4, 5, 6))),
    scenario("street 12 open: 34 loses, 33 wins", number=12,
             host=lambda: dict(result_check=results(34, 33, 1, 2))),
    scenario("street 13: refused before any host call", number=13,
             host=lambda: dict(result_check=results(36, 1, 2, 3))),
    scenario("street -1: refused", number=-1),
    scenario("street 6.5: refused", number=6.5),
    scenario("street '7' as text: refused", number="7"),
    scenario("street True: the first street, as 1", number=True,
             host=lambda: dict(result_check=results(3, 4, 5, 6))),
    scenario("street 7.0: the seventh street", number=7.0,
             host=lambda: dict(result_check=results(19, 22, 23, 24))),
    scenario("street Decimal('12'): the twelfth street", number=Decimal("12"),
             host=lambda: dict(result_check=results(34, 33, 1, 2))),
    # Base units that would never move the balance, or move it the wrong way.
    scenario("base unit 0: refused before the form is touched", base_unit=0, number=0,
             form=Form(FORM_7)),
    scenario("base unit -0.5: refused", base_unit=-0.5),
    scenario("base unit Decimal('0'): refused", base_unit=Decimal("0")),
    scenario("base unit False: refused", base_unit=False),
    scenario("results that are not integers: '7' and None lose, 7.0 wins", max_loss=5000,
             host=lambda: dict(result_check=results("7", None, 7.0, 7))),
    # Amounts.
    scenario("int amounts", base_unit=2, initial_balance=500, goal=4, max_loss=300,
             host=lambda: dict(result_check=results(0, 7, 8, 9))),
    scenario("float amounts", base_unit=0.25, initial_balance=100.5, goal=0.5, max_loss=60.0,
             host=lambda: dict(result_check=results(0, 7, 8, 9))),
    scenario("Decimal amounts", base_unit=Decimal("0.1"), initial_balance=Decimal("100"),
             goal=Decimal("0.2"), max_loss=Decimal("20"),
             host=lambda: dict(result_check=results(0, 7, 8))),
    scenario("amounts whose every operation is logged", base_unit=TracedNumber(0.1),
             initial_balance=TracedNumber(100), goal=TracedNumber(1.5),
             max_loss=TracedNumber(20),
             host=lambda: dict(result_check=results(0, 7, 8, 9),
                               **plan("Old way", "plan", ([1], [1]), then="Old way"))),
    scenario("logged amounts, stopped at the stop-loss with the balance unchanged",
             base_unit=TracedNumber(1), initial_balance=TracedNumber(1000),
             goal=TracedNumber(3), max_loss=TracedNumber(5)),
    # Arguments and the window flag.
    scenario("arguments by keyword", keywords_from=0,
             host=lambda: dict(result_check=results(0, 7, 8, 9))),
    scenario("positional and keyword arguments", keywords_from=6,
             host=lambda: dict(result_check=results(7, 8, 9))),
    scenario("an object for the casino", casino=HostValue("casino"),
             host=lambda: dict(result_check=results(7, 8, 9))),
    scenario("no window", liveStats=False, host=lambda: dict(result_check=results(0, 7, 8))),
    scenario("liveStats tested for truth at each use",
             fresh=lambda: dict(liveStats=Truth(True)),
             host=lambda: dict(result_check=results(0, 7, 8))),
    scenario("liveStats false at set-up, true later",
             fresh=lambda: dict(liveStats=Truth(False, False, True)),
             host=lambda: dict(result_check=results(0, 7, 8))),
    # The open street from the saved form.
    scenario("number 0: a form already in the file", number=0, form=Form(FORM_7),
             host=lambda: dict(result_check=results(19, 20, 21))),
    scenario("number 0: an empty file, filled before the 4th read", number=0,
             form=Form("", filled_on_read=4, later='{"option_menu_ST_varnel": ["12"]}'),
             host=lambda: dict(result_check=results(34, 33, 1, 2))),
    scenario("number 0: null in the file, a form before the 3rd read", number=0,
             form=Form("null", filled_on_read=3, later='{"option_menu_ST_varnel": [3]}')),
    scenario("number 0: the street as plain text gives its first character", number=0,
             form=Form('{"option_menu_ST_varnel": "12"}')),
    scenario("number 0: a bad street value", number=0,
             form=Form('{"option_menu_ST_varnel": ["x"]}')),
    scenario("number 0: a saved street of 13 is refused before the pre-start wait", number=0,
             form=Form('{"option_menu_ST_varnel": ["13"]}')),
    scenario("number 0: a saved street of 0 is refused", number=0,
             form=Form('{"option_menu_ST_varnel": [0]}')),
    scenario("number 0: a saved street of 7.9 becomes 7", number=0,
             form=Form('{"option_menu_ST_varnel": [7.9]}'),
             host=lambda: dict(result_check=results(19, 20, 21))),
    scenario("number 0: a JSON list", number=0, form=Form("[7]")),
    scenario("number 0: no street selector in the form", number=0, form=Form('{"a": 1}')),
    scenario("number 0: a form cut short", number=0,
             form=Form('{"option_menu_ST_varnel": [')),
    scenario("number 0: no form file", number=0, form=Form(None)),
    scenario("number 0: APPDATA unset", number=0, form=Form(FORM_7, appdata_set=False)),
    scenario("number 7: the form file is left alone", number=7, form=Form(FORM_7),
             host=lambda: dict(result_check=results(19, 20, 21))),
    # Errors part-way.
    scenario("click_on_triple raises at its 5th click",
             host=lambda: dict(click_on_triple=Scripted(None, None, None, None,
                                                        RuntimeError("the table froze")))),
    scenario("result_check raises", host=lambda: dict(
        result_check=Scripted(7, ConnectionError("no result")))),
    scenario("the window's first update raises",
             host=lambda: dict(update_graph=ValueError("no display"))),
    scenario("save_balance raises: no record, no e-mail, no window run", goal=0,
             host=lambda: dict(save_balance=Scripted(None, OSError("disk full")))),
    scenario("send_email raises: the window is not run", goal=0,
             host=lambda: dict(send_email=RuntimeError("no mail server"))),
    scenario("max_bets with two elements", host=lambda: dict(max_bets=(0, 1))),
    scenario("max_bets with two elements, asked in the outcome only", max_loss=5,
             host=lambda: dict(max_bets=(0, 1))),
    scenario("a chip count that is not an integer",
             host=lambda: dict(find_best_combination={1: 2.0})),
    scenario("doubles shorter than bets", host=lambda: plan("plan", ([1, 2], [0]))),
    scenario("a plan of three items", host=lambda: plan("plan", ([1], [0], [2]))),
    scenario("a plan of one item", host=lambda: plan("plan", [[1]])),
    scenario("an empty plan answer", host=lambda: plan("plan", ())),
    scenario("a plan that cannot be iterated", host=lambda: plan("plan", 5)),
    scenario("a plan from a generator of three items",
             host=lambda: plan("plan", (steps for steps in ([1], [0], [2])))),
    scenario("a chip entry of three items",
             host=lambda: dict(find_best_combination=ItemsOf((1, 1), (1, 2, 3)))),
    scenario("a chip entry of one item",
             host=lambda: dict(find_best_combination=ItemsOf((1,)))),
    scenario("a chip entry that cannot be iterated",
             host=lambda: dict(find_best_combination=ItemsOf(7))),
]


# --- Playing a scenario -----------------------------------------------------------------

@dataclasses.dataclass
class Play:
    log: list  # each call described at the moment it was made
    calls: list  # the calls themselves, with the very objects passed
    ending: tuple  # ("returned", value) or ("raised", type, text)
    error: Optional[BaseException]
    form_file: Optional[str]  # form_data.txt afterwards, None when there is none
    left_open: int  # files the run opened and did not close


def call_arguments(values, keywords_from):
    ordered = [values[name] for name in PARAMETERS]
    if keywords_from is None:
        return ordered, {}
    # Keywords in reverse order: the order of the keyword dictionary must not matter.
    return ordered[:keywords_from], {name: values[name]
                                     for name in reversed(PARAMETERS[keywords_from:])}


def prepare_form(form, appdata, monkeypatch):
    shutil.rmtree(appdata.parent, ignore_errors=True)
    appdata.parent.mkdir()
    if form is not None and not form.appdata_set:
        monkeypatch.delenv("APPDATA", raising=False)
    else:
        monkeypatch.setenv("APPDATA", str(appdata))
    if form is not None and form.content is not None:
        (appdata / "Halvorn_Roulette").mkdir(parents=True)
        (appdata / "Halvorn_Roulette" / "form_data.txt").write_text(form.content)


def filling_reader(read, form):
    """read_data_from_file, as the host would see it when it saves its form just before the
    given read."""
    reads = 0

    def read_data_from_file(file_path):
        nonlocal reads
        reads += 1
        if reads == form.filled_on_read:
            pathlib.Path(file_path).write_text(form.later)
        return read(file_path)
    return read_data_from_file


def play(module, case, monkeypatch, tmp_path):
    appdata = tmp_path / "appdata" / "Roaming"
    prepare_form(case.form, appdata, monkeypatch)
    log = DescribingLog()
    monkeypatch.setattr(recorder, "calls", log)
    recorder.reset(**{**OPEN_TABLE, **case.host()})
    bindings = dict(Dravik=Dravik, sparkel=sparkel, time=Clock(), datetime=FakeDatetime,
                    os=recording_os())
    bindings.update({name: logged(name, getattr(builtins, name)) for name in TRACED_BUILTINS})
    opened = []

    def open_kept(*args, **kwargs):
        opened.append(builtins.open(*args, **kwargs))
        return opened[-1]
    bindings["open"] = logged("open", open_kept)
    if case.form is not None and case.form.filled_on_read:
        bindings["read_data_from_file"] = filling_reader(module.read_data_from_file, case.form)
    for name, value in bindings.items():
        monkeypatch.setattr(module, name, value, raising=False)
    monkeypatch.setattr(oracle, "SENDER_ADDRESS", built_sender_address())

    values = {**BASE_ARGUMENTS, **case.arguments, **case.fresh_arguments()}
    args, kwargs = call_arguments(values, case.keywords_from)
    error = None
    try:
        ending = ("returned", log.describe(module.Varnel_Strategy(*args, **kwargs)))
    except Exception as raised:
        error = raised
        ending = ("raised", type(raised), str(raised))
    form_path = appdata / "Halvorn_Roulette" / "form_data.txt"
    form_file = form_path.read_text() if form_path.exists() else None
    left_open = sum(not file.closed for file in opened)
    for file in opened:
        file.close()
    return Play(list(log.described), list(log), ending, error, form_file, left_open)


def assert_same_play(extension, transcription):
    for index, (made, expected) in enumerate(zip(extension.log, transcription.log)):
        assert made == expected, f"call {index} differs; calls before it: " + repr(
            [name for name, _, _ in extension.log[max(0, index - 5):index]])
    assert len(extension.log) == len(transcription.log), (
        extension.log[len(transcription.log):], transcription.log[len(extension.log):])
    assert extension.ending == transcription.ending
    assert extension.ending[:2] != ("raised", RunawayRun)
    assert extension.form_file == transcription.form_file
    assert extension.left_open == transcription.left_open == 0


@pytest.mark.parametrize("case", SCENARIOS, ids=lambda case: case.name)
def test_extension_plays_like_the_transcription(case, varnel, host, monkeypatch, tmp_path):
    extension = play(varnel, case, monkeypatch, tmp_path)
    transcription = play(oracle, case, monkeypatch, tmp_path)
    assert_same_play(extension, transcription)
    if extension.error is not None:
        assert entry_names(extension.error)[1] == "Varnel.Varnel_Strategy"


# --- What the comparison alone does not show ---------------------------------------------

def play_extension(varnel, monkeypatch, tmp_path, host=dict, **arguments):
    return play(varnel, scenario("direct", host=host, **arguments), monkeypatch, tmp_path)


def calls_named(done, name):
    return [args for called, args, _ in done.calls if called == name]


def test_the_worked_example_of_two_losses(varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, base_unit=0.1, initial_balance=100,
                          goal=5, max_loss=20, host=lambda: dict(result_check=results(0, 0)))
    assert [args[4] for args in calls_named(done, "optimize_bet_placement")] == [1.1, 12.1]
    assert [args[3] for args in calls_named(done, "find_best_combination")] == [0.1, 1.1]
    assert [args[4] for args in calls_named(done, "click_at_base_unit")] == [100, 98.9]
    spins, balances = (args[0] for args in calls_named(done, "save_balance"))
    assert (spins, balances) == ([0, 1, 2], [100, 98.9, 86.8])
    assert calls_named(done, "save_data")[0][0][6:8] == [86.8, "Lost"]


def test_a_win_counts_by_list_membership(varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, max_loss=5000,
                          host=lambda: dict(result_check=results("7", None, 7.0, 7)))
    # Levels 1, 2 ("7" lost), 3 (None lost), 1 (7.0 won); 7 wins at level 1, so a repeat;
    # then losses from level 1 again.
    assert [args[4] for args in calls_named(done, "optimize_bet_placement")] == [
        11, 121, 1331, 11, 121, 1331]
    assert len(calls_named(done, "click_at_repeat")) == 1


@pytest.mark.parametrize("number, streets", [
    (1, list(range(2, 13))),
    (12, list(range(1, 12))),
    (True, list(range(2, 13))),
    (7.0, [1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12]),
])
def test_the_streets_clicked(number, streets, varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, number=number,
                          host=lambda: dict(result_check=results(7, 8, 9)))
    clicked = [args[2] for args in calls_named(done, "click_on_triple")]
    assert clicked == streets
    assert all(type(street) is int for street in clicked)


def test_the_history_lists_are_the_runs_own(varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, goal=2,
                          host=lambda: dict(result_check=results(0, 7, 8, 9)))
    spins, balances = (args[0] for args in calls_named(done, "save_balance"))
    first, *later = calls_named(done, "update_graph")
    assert first[1:] == ([0], [1000], 0)
    assert first[1] is not spins and first[2] is not balances
    assert len(later) == 4  # iterations 2 to 4, and the tear-down
    for update in later:
        assert update[1] is spins and update[2] is balances
    assert later[-1][3] == 0
    assert spins == [0, 1, 2, 3, 4] and balances == [1000, 989, 1000.0, 1001.0, 1002.0]


def test_the_record_and_the_e_mail(varnel, host, monkeypatch, tmp_path):
    monkeypatch.setattr(FakeDatetime, "moment", (2031, 11, 3, 0, 0, 1))
    casino = HostValue("casino")
    done = play_extension(varnel, monkeypatch, tmp_path, casino=casino, liveStats=False,
                          host=lambda: dict(result_check=results(7, 8, 9)))
    assert [name for name, _, _ in done.calls[-9:-4]] == [
        "time.time", "int", "format_time", "datetime.now", "strftime"]
    assert done.calls[-5][1] == ("%d/%m/%Y",)
    assert done.calls[-4:] == [
        ("save_balance", ([0, 1, 2, 3],), {}),
        ("save_balance", ([1000, 1001.0, 1002.0, 1003.0],), {}),
        ("save_data", (["03/11/2031", casino, "varnel", 1, 1000, 3, 1003.0, "Won", "4 s"],), {}),
        ("send_email", (casino, "Table 4", "player@example.org", "Won", "EUR", 1, 1000, 1003.0,
                        3, "4 s", "varnel"), {"from_addr": built_sender_address()}),
    ]
    # A win's credit is a true division: the balance is a float from the first win on.
    assert type(done.calls[-1][1][7]) is float
    assert done.calls[-2][1][0][1] is casino and done.calls[-1][1][0] is casino


def test_version_is_passed_on_as_it_is(varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, max_loss=5000,
                          host=lambda: dict(result_check=results(0, 0, 20, 21),
                                            **plan("Old way", "plan", ([1], [1]))))
    passed = [args[-1] for name, args, _ in done.calls if name in (
        "click_at_repeat", "optimize_bet_placement", "find_best_combination",
        "click_at_base_unit", "click_at_double")]
    assert len(passed) > 5 and all(value is VERSION for value in passed)


class ReadingsClock(Clock):
    """A clock whose readings are given; waits only log."""

    def __init__(self, *readings):
        super().__init__()
        self.readings = list(readings)

    def time(self):
        recorder.calls.append(("time.time", (), {}))
        return self.readings.pop(0)


@pytest.mark.parametrize("readings, seconds", [
    ((1000.0, 1059.9), 59),
    ((1000.0, 1000.99), 0),
    ((1000.0, 998.5), -1),
    ((1000, 4600), 3600),
])
def test_the_duration_is_truncated_to_whole_seconds(readings, seconds, varnel, host,
                                                     monkeypatch):
    recorder.reset(**OPEN_TABLE)
    monkeypatch.setattr(varnel, "time", ReadingsClock(*readings))
    varnel.Varnel_Strategy(*call_arguments({**BASE_ARGUMENTS, "goal": 0}, None)[0])
    (given,) = [args for name, args, _ in recorder.calls if name == "format_time"]
    assert given == (seconds,) and type(given[0]) is int


@pytest.mark.parametrize("moment, text", [
    ((2024, 3, 5, 23, 59, 58), "05/03/2024"),
    ((2031, 11, 23, 0, 0, 0), "23/11/2031"),
])
def test_the_date_is_day_month_year(moment, text, varnel, host, monkeypatch):
    recorder.reset(**OPEN_TABLE)
    monkeypatch.setattr(varnel, "time", Clock())
    monkeypatch.setattr(FakeDatetime, "moment", moment)
    monkeypatch.setattr(varnel, "datetime", FakeDatetime)
    varnel.Varnel_Strategy(*call_arguments({**BASE_ARGUMENTS, "goal": 0}, None)[0])
    (record,) = [args[0] for name, args, _ in recorder.calls if name == "save_data"]
    assert record[0] == text


@pytest.mark.parametrize("answer, kind, text", [
    (([1], [0], [2]), ValueError, "too many values to unpack (expected 2)"),
    (iter([[1], [0], [2], [3]]), ValueError, "too many values to unpack (expected 2)"),
    ([[1]], ValueError, "need more than 1 value to unpack"),
    ((), ValueError, "need more than 0 values to unpack"),
    (5, TypeError, "cannot unpack non-iterable int object"),
])
def test_the_unpacking_errors_of_a_plan(answer, kind, text, varnel, host, monkeypatch,
                                        tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, host=lambda: plan("plan", answer))
    assert done.ending == ("raised", kind, text)
    assert [name for name, _, _ in done.calls][-2:] == ["optimize_bet_placement"] * 2
    assert entry_names(done.error)[1] == "Varnel.Varnel_Strategy"


@pytest.mark.parametrize("entry, kind, text", [
    ((1, 2, 3), ValueError, "too many values to unpack (expected 2)"),
    ((1,), ValueError, "need more than 1 value to unpack"),
    ("", ValueError, "need more than 0 values to unpack"),
    (None, TypeError, "cannot unpack non-iterable NoneType object"),
])
def test_the_unpacking_errors_of_a_chip_entry(entry, kind, text, varnel, host, monkeypatch,
                                              tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path,
                          host=lambda: dict(find_best_combination=ItemsOf(entry)))
    assert done.ending == ("raised", kind, text)
    assert done.calls[-1][0] == "find_best_combination"


def test_an_error_part_way_ends_the_run_there(varnel, host, monkeypatch, tmp_path):
    jam = RuntimeError("the table froze")
    done = play_extension(varnel, monkeypatch, tmp_path, host=lambda: dict(
        click_on_triple=Scripted(None, None, jam)))
    assert done.error is jam
    names = [name for name, _, _ in done.calls]
    assert names[-4:] == ["click_on_triple", "sleep", "range", "click_on_triple"]
    assert entry_names(jam)[1:3] == ["Varnel.Varnel_Strategy", "operation"]
    assert jam.__traceback__.tb_next.tb_frame.f_code.co_filename.endswith(".cpp")


STREET_REFUSED = "number must be 0 or a whole number from 1 to 12 (the street left open), got {}"


@pytest.mark.parametrize("number, shown", [
    (13, "13"), (-1, "-1"), (12.5, "12.5"), (float("nan"), "nan"), ("7", "'7'"), (None, "None"),
    (Decimal("1.5"), "Decimal('1.5')"),
])
def test_a_street_outside_1_to_12_is_refused_before_any_host_call(
        number, shown, varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, number=number)
    assert done.ending == ("raised", ValueError, STREET_REFUSED.format(shown))
    assert [name for name, _, _ in done.calls] == ["range"]
    assert entry_names(done.error)[1] == "Varnel.Varnel_Strategy"


@pytest.mark.parametrize("number, same_as", [(True, 1), (7.0, 7), (Decimal("12"), 12)])
def test_values_equal_to_a_street_leave_that_street_open(
        number, same_as, varnel, host, monkeypatch, tmp_path):
    clicked = {}
    for value in (number, same_as):
        done = play_extension(varnel, monkeypatch, tmp_path, number=value,
                              host=lambda: dict(result_check=results(7, 8, 9)))
        assert done.ending[0] == "returned"
        clicked[value] = [args[2] for args in calls_named(done, "click_on_triple")]
    assert clicked[number] == clicked[same_as]
    assert same_as not in clicked[same_as] and len(set(clicked[same_as])) == 11


@pytest.mark.parametrize("saved, shown", [('["13"]', "13"), ("[0]", "0"), ('["-2"]', "-2")])
def test_a_saved_street_outside_1_to_12_is_refused_before_the_pre_start_wait(
        saved, shown, varnel, host, monkeypatch, tmp_path):
    done = play(varnel, scenario("saved street", number=0,
                                 form=Form('{"option_menu_ST_varnel": %s}' % saved)),
                monkeypatch, tmp_path)
    assert done.ending == ("raised", ValueError, "the street read from the form data must be "
                           f"a whole number from 1 to 12, got {shown}")
    names = [name for name, _, _ in done.calls]
    assert names[-2:] == ["int", "range"]
    assert not set(names) & {"is_light", "mute", "speak_message", "max_bets"}
    assert done.form_file == ""  # the form was consumed as ever


@pytest.mark.parametrize("base_unit", [0, 0.0, -1, -0.01, Decimal("0"), Decimal("-1"), False])
def test_a_base_unit_of_0_or_less_is_refused_before_any_host_call_or_file_access(
        base_unit, varnel, host, monkeypatch, tmp_path):
    done = play(varnel, scenario("base unit", base_unit=base_unit, number=0, form=Form(FORM_7)),
                monkeypatch, tmp_path)
    assert done.ending == ("raised", ValueError,
                           f"base_unit must be a positive amount, got {base_unit!r}")
    assert done.calls == []
    assert done.form_file == FORM_7


def test_a_street_from_1_to_12_touches_no_file(varnel, host, monkeypatch, tmp_path):
    done = play_extension(varnel, monkeypatch, tmp_path, number=12,
                          host=lambda: dict(result_check=results(1)))
    names = {name for name, _, _ in done.calls}
    assert not names & {"os.getenv", "os.makedirs", "os.stat", "os.path.join", "open"}
    assert list((tmp_path / "appdata").iterdir()) == []


@pytest.mark.parametrize("form, left", [
    (Form(FORM_7), ""),
    (Form("", filled_on_read=2, later=FORM_7), FORM_7),
])
def test_the_form_is_consumed_by_the_first_read_only(form, left, varnel, host, monkeypatch,
                                                     tmp_path):
    done = play(varnel, scenario("form", form=form, number=0,
                                 host=lambda: dict(result_check=results(19, 20, 21))),
                monkeypatch, tmp_path)
    assert done.form_file == left
    assert [args[2] for args in calls_named(done, "click_on_triple")][:11] == [
        1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12]
    folder = str(tmp_path / "appdata" / "Roaming" / "Halvorn_Roulette")
    assert done.calls[:3] == [
        ("os.getenv", ("APPDATA",), {}),
        ("os.path.join", (str(tmp_path / "appdata" / "Roaming"), "Halvorn_Roulette"), {}),
        ("os.makedirs", (folder,), {"exist_ok": True}),
    ]


def test_names_are_looked_up_when_they_are_used(varnel, host, monkeypatch):
    """A host that rebinds Varnel.time and Varnel.Dravik during a run is used from then on."""
    other_host = types.SimpleNamespace(**{name: logged("other " + name, getattr(Dravik, name))
                                          for name in Dravik.OPERATIONS})
    other_clock = types.SimpleNamespace(time=lambda: 0.0,
                                        sleep=logged("other sleep", lambda seconds: None))

    def result_that_rebinds(casino, table, wheel):
        monkeypatch.setattr(varnel, "time", other_clock)
        monkeypatch.setattr(varnel, "Dravik", other_host)
        return 7

    recorder.reset(**OPEN_TABLE, result_check=result_that_rebinds)
    monkeypatch.setattr(varnel, "time", Clock())
    varnel.Varnel_Strategy(*call_arguments({**BASE_ARGUMENTS, "goal": 1}, None)[0])
    names = [name for name, _, _ in recorder.calls]
    after = names[names.index("result_check") + 1:]
    assert after[:3] == ["other sleep", "update_graph", "keep_alive"]
    assert [name for name in after if "save" in name or "email" in name] == [
        "other save_balance", "save_balance", "other save_balance", "save_balance",
        "other save_data", "save_data", "other send_email", "send_email"]


def test_argument_errors_are_the_callables(varnel, host):
    with pytest.raises(TypeError) as raised:
        varnel.Varnel_Strategy(*range(12))
    assert str(raised.value) == (
        "Varnel_Strategy() takes exactly 11 positional arguments (12 given)")
    assert entry_names(raised.value)[1] == "Varnel.Varnel_Strategy"
    assert recorder.calls == []


# --- Waits that poll answer signals -----------------------------------------------------

@contextlib.contextmanager
def interrupted_after_cpu_time():
    """SIGVTALRM after 20 ms of the process's own CPU time, handled like Ctrl-C. The polls
    under test run no Python code, so only the module's own signal check can see it; a
    watchdog ends the test process should that check be missing."""
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGVTALRM, interrupt)
    faulthandler.dump_traceback_later(30, exit=True)
    signal.setitimer(signal.ITIMER_VIRTUAL, 0.02)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_VIRTUAL, 0)
        faulthandler.cancel_dump_traceback_later()
        signal.signal(signal.SIGVTALRM, previous)


needs_interval_timer = pytest.mark.skipif(not hasattr(signal, "setitimer"),
                                          reason="needs an interval timer")


@needs_interval_timer
def test_a_signal_ends_the_wait_for_form_data(varnel, host, monkeypatch, tmp_path):
    (tmp_path / "Halvorn_Roulette").mkdir()
    (tmp_path / "Halvorn_Roulette" / "form_data.txt").write_text("")
    monkeypatch.setenv("APPDATA", str(tmp_path))
    monkeypatch.setattr(varnel, "time", Clock())
    # Each read finds no form, without running Python code or checking signals itself
    # (os.stat would check them).
    monkeypatch.setattr(varnel, "read_data_from_file", {}.get)
    arguments = call_arguments({**BASE_ARGUMENTS, "number": 0}, None)[0]
    with interrupted_after_cpu_time(), pytest.raises(KeyboardInterrupt) as raised:
        varnel.Varnel_Strategy(*arguments)
    assert entry_names(raised.value)[1] == "Varnel.Varnel_Strategy"
    assert recorder.calls == []


@needs_interval_timer
def test_a_signal_ends_the_pre_start_wait(varnel, host, monkeypatch):
    # is_light answers true for ever without running Python code: casino is not table.
    table = types.SimpleNamespace(**{name: getattr(Dravik, name) for name in Dravik.OPERATIONS})
    table.is_light = operator.is_not
    monkeypatch.setattr(varnel, "Dravik", table)
    monkeypatch.setattr(varnel, "time", Clock())
    with interrupted_after_cpu_time(), pytest.raises(KeyboardInterrupt) as raised:
        varnel.Varnel_Strategy(*call_arguments(BASE_ARGUMENTS, None)[0])
    assert entry_names(raised.value)[1] == "Varnel.Varnel_Strategy"
    assert recorder.calls == [
        ("time.time", (), {}),
        ("mute", ("Casino Aurora", "Table 4"), {}),
        ("speak_message", (), {}),
        ("sleep", (7,), {}),
        ("speak_message", (), {}),
    ]


# --- No leaks ---------------------------------------------------------------------------

class QuietHost:
    """A host without a log, for many runs: each run loses once, then wins three times
    (by chip combination, by plan, by repeat) and reaches its goal of 2."""

    def __init__(self):
        self.results = iter(())
        self.failing_click = False

    def start_run(self, failing_click):
        self.results = iter([0, 7, 8, 9])
        self.failing_click = failing_click

    def result_check(self, casino, table, wheel):
        return next(self.results)

    def optimize_bet_placement(self, casino, table, currency, streets, total, version):
        return "Old way" if total == 11 else ([1, 0], [0, 1])

    def click_on_triple(self, casino, table, street):
        if self.failing_click:
            raise RuntimeError("the table froze")

    def operations(self):
        quiet = types.SimpleNamespace(**{name: (lambda *args, **kwargs: None)
                                         for name in Dravik.OPERATIONS})
        quiet.is_light = lambda casino, table: False
        quiet.max_bets = lambda casino, table: (0, 0, 10**6)
        quiet.can_I_bet = quiet.bet_time_closed = lambda casino, table: True
        quiet.find_best_combination = one_chip_per_street
        quiet.result_check = self.result_check
        quiet.optimize_bet_placement = self.optimize_bet_placement
        quiet.click_on_triple = self.click_on_triple
        return quiet


def test_many_runs_leave_no_objects_behind(varnel, monkeypatch, tmp_path):
    quiet = QuietHost()
    monkeypatch.setattr(varnel, "Dravik", quiet.operations())
    monkeypatch.setattr(varnel, "sparkel", types.SimpleNamespace(Sparkel=QuietWindow))
    monkeypatch.setattr(varnel, "time", QuietClock())
    monkeypatch.setenv("APPDATA", str(tmp_path))
    form_file = tmp_path / "Halvorn_Roulette" / "form_data.txt"
    values = {name: HostValue(name) for name in ("casino", "table", "currency", "to_addr",
                                                 "version")}
    values.update(base_unit=1.5, initial_balance=1000.0, goal=2, max_loss=5000.0)

    def one_run(index):
        kind = index % 10
        if kind == 0:
            form_file.parent.mkdir(exist_ok=True)
            form_file.write_text(FORM_7)
        quiet.start_run(failing_click=kind == 1)
        arguments = {**values, "number": 0 if kind == 0 else 7, "liveStats": kind != 2}
        try:
            varnel.Varnel_Strategy(**arguments)
        except RuntimeError:
            assert kind == 1

    for index in range(500):
        one_run(index)
    gc.collect()
    blocks = sys.getallocatedblocks()
    references = {name: sys.getrefcount(value) for name, value in values.items()}
    for index in range(10_000):
        one_run(index)
    gc.collect()
    # One object kept per run would show as 10 000 blocks; the rest is the interpreter's noise.
    assert sys.getallocatedblocks() - blocks < 1000
    assert {name: sys.getrefcount(value) for name, value in values.items()} == references
