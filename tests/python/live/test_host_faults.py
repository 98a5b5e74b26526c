"""Faults of the host during a live run.

Every operation a live run uses (the host's, the window's, the clock, the date, the file
system, the built-ins and the module's own form-data callables, all looked up in the
namespace at the moment of use) is made to raise at its k-th call, for every k that a run
reaches. The extension must let that very exception through, with its "Varnel.Varnel_Strategy"
traceback entry, and do nothing after it: its log of calls equals the plain transcription's
and ends with the faulting call. Then host answers of the wrong shape, with the errors the
live run is documented to give, and answers of odd kinds (truth, equality or order that
raise, NaN, numbers of other types), which must end the run as they end the transcription.
"""

import builtins
import datetime as datetime_module
import json
import os
import pathlib
import tempfile
import types

import pytest

from conftest import MEMCHECK
from oracles import live_run as oracle
from support import built_sender_address, entry_names

FORM = '{"option_menu_ST_varnel": ["5"]}'

ARGUMENTS = dict(casino="Casino Aurora", table="Table 4", currency="EUR", base_unit=1,
                 initial_balance=1000, goal=3, max_loss=200, number=0,
                 to_addr="player@example.org", version="v9", liveStats=True)


def answers(*values):
    """The k-th call gets the k-th value; the last one repeats."""
    return lambda index: values[min(index, len(values) - 1)]


# One run that reaches every operation: the form read and emptied, the pre-start wait with
# its mute and two messages, the window, a loss at level 1 placed by chips, a win at level 2
# placed by a plan with doubles, an iteration with neither bets nor result, a win at level 1,
# then wins placed by repeat up to the goal.
HOST_SCRIPT = dict(
    is_light=answers(True, True, False),
    max_bets=answers((1, 500, 10**6)),
    can_I_bet=answers(True, True, True, True, False, True),
    bet_time_closed=answers(True, True, False, True),
    optimize_bet_placement=answers("Old way", "plan", ([10, 0, 0.5], [0, 0, 2]), "Old way"),
    find_best_combination=answers({1: 1}, {0.5: 2}),
    result_check=answers(0, 7, 8, 9),
    format_time=answers("0:00:42"),
)

DRAVIK_OPERATIONS = (
    "is_light", "mute", "speak_message", "max_bets", "can_I_bet", "click_at_repeat",
    "optimize_bet_placement", "find_best_combination", "click_at_base_unit", "click_on_triple",
    "click_at_double", "bet_time_closed", "result_check", "format_time", "save_balance",
    "save_data", "send_email",
)


class Fault(Exception):
    """The error a stand-in raises at its turn."""


class Play:
    """The stand-ins of one play: every call is logged as made (arguments by repr, so lists
    are seen as they were at the call), and the call `fault` = (name, k) raises."""

    def __init__(self, fault=None, error=None, script=HOST_SCRIPT, form_on_read=None):
        self.fault = fault
        self.script = script
        # None: the form is in the file from the start; n: the file is empty and the host
        # writes the form just before the run's n-th read.
        self.form_on_read = form_on_read
        self.error = error if error is not None else Fault(f"{fault} failed")
        self.log = []
        self.counts = {}

    def wrap(self, name, function):
        def call(*args, **kwargs):
            index = self.counts.get(name, 0)
            self.counts[name] = index + 1
            self.log.append((name, repr(args), repr(kwargs)))
            if self.fault == (name, index + 1):
                raise self.error
            return function(index, *args, **kwargs)
        call.__name__ = name
        return call

    def bindings(self, target):
        def host_operation(name):
            script = self.script.get(name, lambda index: None)
            return self.wrap(f"Dravik.{name}", lambda index, *args, **kwargs: script(index))

        def passed_on(name, function):
            return self.wrap(name, lambda index, *args, **kwargs: function(*args, **kwargs))

        play = self
        read = target.read_data_from_file

        def reading(index, file_path):
            if index + 1 == self.form_on_read:
                with builtins.open(file_path, "w") as file:
                    file.write(FORM)
            return read(file_path)

        class Window:
            def __init__(self, *args):
                play.wrap("Sparkel", lambda index, *args: None)(*args)
                self.update_graph = play.wrap("update_graph", lambda index, *args: None)
                self.keep_alive = play.wrap("keep_alive", lambda index: None)
                self.run = play.wrap("run", lambda index: None)

        clock = types.SimpleNamespace(now=1_700_000_000.0)

        def sleep(index, seconds):
            clock.now += seconds

        class Datetime(datetime_module.datetime):
            now = classmethod(lambda cls: play.wrap(
                "datetime.now", lambda index: cls(2024, 3, 5, 12, 0, 0))())

        return dict(
            Dravik=types.SimpleNamespace(**{name: host_operation(name)
                                            for name in DRAVIK_OPERATIONS}),
            sparkel=types.SimpleNamespace(Sparkel=Window),
            time=types.SimpleNamespace(time=self.wrap("time.time", lambda index: clock.now),
                                       sleep=self.wrap("time.sleep", sleep)),
            datetime=Datetime,
            os=types.SimpleNamespace(
                getenv=passed_on("os.getenv", os.getenv),
                makedirs=passed_on("os.makedirs", os.makedirs),
                stat=passed_on("os.stat", os.stat),
                path=types.SimpleNamespace(join=passed_on("os.path.join", os.path.join))),
            json=types.SimpleNamespace(load=passed_on("json.load", json.load)),
            open=passed_on("open", builtins.open),
            int=passed_on("int", int),
            round=passed_on("round", round),
            read_data_from_file=self.wrap("read_data_from_file", reading),
            process_data=passed_on("process_data", target.process_data),
        )

    def run(self, target, monkeypatch, appdata):
        (appdata / "Halvorn_Roulette").mkdir(parents=True, exist_ok=True)
        form_file = appdata / "Halvorn_Roulette" / "form_data.txt"
        form_file.write_text(FORM if self.form_on_read is None else "")
        monkeypatch.setenv("APPDATA", str(appdata))
        with monkeypatch.context() as patch:
            for name, value in self.bindings(target).items():
                patch.setattr(target, name, value, raising=False)
            patch.setattr(oracle, "SENDER_ADDRESS", built_sender_address())
            try:
                returned = target.Varnel_Strategy(**ARGUMENTS)
            except BaseException as raised:  # the fault may be a KeyboardInterrupt
                self.raised = raised
            else:
                self.raised = None
                self.returned = returned
        self.form_left = form_file.read_text()
        return self


@pytest.fixture
def plays(varnel, monkeypatch, tmp_path):
    """plays(fault): the extension's play and the transcription's, with the same stand-ins."""
    def play_both(fault=None, error=None, script=HOST_SCRIPT, form_on_read=None):
        extension = Play(fault, error, script, form_on_read).run(varnel, monkeypatch, tmp_path)
        copy = None if error is None else type(error)(*error.args)
        transcription = Play(fault, copy, script, form_on_read).run(oracle, monkeypatch,
                                                                   tmp_path)
        return extension, transcription
    return play_both


def fault_free_counts(form_on_read=None):
    """How often the fault-free run calls each operation (played by the transcription)."""
    with tempfile.TemporaryDirectory() as folder, pytest.MonkeyPatch.context() as patch:
        play = Play(form_on_read=form_on_read)
        return play.run(oracle, patch, pathlib.Path(folder)).counts


COUNTS = fault_free_counts()
# The run waits for the form: the host writes it just before the third read.
WAITING_COUNTS = fault_free_counts(form_on_read=3)
FORM_OPERATIONS = ("read_data_from_file", "os.stat", "open", "json.load", "process_data",
                   "int")


def turns_to_fault(count):
    """Every call up to count; the first, a middle one and the last under the memory checks."""
    if MEMCHECK:
        return sorted({1, (count + 1) // 2, count})
    return range(1, count + 1)


def test_the_fault_free_run_reaches_every_operation(plays):
    extension, transcription = plays()
    assert extension.raised is None and extension.returned is None
    assert extension.log == transcription.log
    reached = set(extension.counts)
    assert reached == {f"Dravik.{name}" for name in DRAVIK_OPERATIONS} | {
        "Sparkel", "update_graph", "keep_alive", "run", "time.time", "time.sleep",
        "datetime.now", "os.getenv", "os.makedirs", "os.stat", "os.path.join", "json.load",
        "open", "int", "round", "read_data_from_file", "process_data"}
    save_data = [args for name, args, _ in extension.log if name == "Dravik.save_data"]
    assert "'Won'" in save_data[0]
    assert extension.form_left == ""


def assert_ends_at_the_fault(plays, operation, turn, form_on_read=None):
    extension, transcription = plays((operation, turn), form_on_read=form_on_read)
    where = f"{operation} call {turn}"
    assert extension.raised is extension.error, where
    assert extension.raised.__context__ is None, where
    assert entry_names(extension.raised)[1] == "Varnel.Varnel_Strategy", where
    assert transcription.raised is transcription.error, where
    assert extension.log == transcription.log, where
    assert extension.log[-1][0] == operation, where
    assert extension.counts[operation] == turn, where
    assert extension.form_left == transcription.form_left, where


@pytest.mark.parametrize("operation", sorted(COUNTS))
def test_a_fault_at_any_call_ends_the_run_there(plays, operation):
    for turn in turns_to_fault(COUNTS[operation]):
        assert_ends_at_the_fault(plays, operation, turn)


@pytest.mark.parametrize("operation", FORM_OPERATIONS)
def test_a_fault_while_waiting_for_the_form(plays, operation):
    for turn in turns_to_fault(WAITING_COUNTS[operation]):
        assert_ends_at_the_fault(plays, operation, turn, form_on_read=3)


def test_the_run_waits_for_the_form(plays):
    extension, transcription = plays(form_on_read=3)
    assert extension.raised is None
    assert extension.log == transcription.log
    assert extension.counts["read_data_from_file"] == 3
    # only the first read is followed by emptying: the form that ended the wait stays
    assert extension.form_left == FORM


@pytest.mark.parametrize("fault, error_type", [
    (("Dravik.click_on_triple", 4), KeyboardInterrupt),
    (("time.sleep", 1), KeyboardInterrupt),
    (("Dravik.save_data", 1), SystemExit),
    (("read_data_from_file", 1), GeneratorExit),
], ids=lambda value: value.__name__ if isinstance(value, type) else value[0])
def test_errors_outside_the_exception_family_arrive_unchanged(plays, fault, error_type):
    error = error_type()
    extension, transcription = plays(fault, error)
    assert extension.raised is error
    assert entry_names(error)[1] == "Varnel.Varnel_Strategy"
    assert extension.log == transcription.log
    assert extension.log[-1][0] == fault[0]


class Items:
    """A chip mapping whose items() gives the entries as they are, pairs or not."""

    def __init__(self, *entries):
        self.entries = entries

    def items(self):
        return iter(self.entries)


def with_answers(**changed):
    return {**HOST_SCRIPT, **changed}


def plan(answer):
    return answers("plan", answer)


WRONG_SHAPES = [
    ("max_bets of two elements", with_answers(max_bets=answers((1, 500))),
     IndexError, "tuple index out of range"),
    ("max_bets an empty list", with_answers(max_bets=answers([])),
     IndexError, "list index out of range"),
    ("max_bets None", with_answers(max_bets=answers(None)),
     TypeError, "'NoneType' object is not subscriptable"),
    ("a plan of three items", with_answers(optimize_bet_placement=plan(([1], [0], [2]))),
     ValueError, "too many values to unpack (expected 2)"),
    ("a plan of one item", with_answers(optimize_bet_placement=plan([[1]])),
     ValueError, "need more than 1 value to unpack"),
    ("an empty plan", with_answers(optimize_bet_placement=plan(())),
     ValueError, "need more than 0 values to unpack"),
    ("a plan that is a number", with_answers(optimize_bet_placement=plan(7)),
     TypeError, "cannot unpack non-iterable int object"),
    ("a chip entry of three items",
     with_answers(find_best_combination=answers(Items((1, 1), (0.5, 1, 1)))),
     ValueError, "too many values to unpack (expected 2)"),
    ("a chip entry of one item", with_answers(find_best_combination=answers(Items((1,)))),
     ValueError, "need more than 1 value to unpack"),
    ("a chip entry that is a number", with_answers(find_best_combination=answers(Items(1))),
     TypeError, "cannot unpack non-iterable int object"),
    ("a chip mapping without items()", with_answers(find_best_combination=answers([1, 1])),
     AttributeError, "'list' object has no attribute 'items'"),
    ("a chip count that is not whole", with_answers(find_best_combination=answers({1: 1.5})),
     TypeError, "'float' object cannot be interpreted as an integer"),
    ("doubles shorter than bets",
     with_answers(optimize_bet_placement=plan(([1, 0.5], [0]))),
     IndexError, "list index out of range"),
    ("bets without a length", with_answers(optimize_bet_placement=plan((5, [0]))),
     TypeError, "object of type 'int' has no len()"),
    ("a double count that is not whole",
     with_answers(optimize_bet_placement=plan(([1], ["2"]))),
     TypeError, "'str' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("script, error_type, text",
                         [case[1:] for case in WRONG_SHAPES],
                         ids=[case[0] for case in WRONG_SHAPES])
def test_answers_of_the_wrong_shape(plays, script, error_type, text):
    extension, transcription = plays(script=script)
    assert type(extension.raised) is error_type
    assert str(extension.raised) == text
    assert entry_names(extension.raised)[1] == "Varnel.Varnel_Strategy"
    assert (type(transcription.raised), str(transcription.raised)) == (error_type, text)
    assert extension.log == transcription.log
    assert not any(name.startswith("Dravik.save") for name, _, _ in extension.log)


def test_doubles_shorter_than_bets_fail_after_the_chip_clicks_of_that_step(plays):
    script = with_answers(optimize_bet_placement=plan(([1, 0.5], [0])))
    extension, _ = plays(script=script)
    tail = [name for name, _, _ in extension.log[-23:]]
    assert tail == ["Dravik.click_at_base_unit"] + ["Dravik.click_on_triple", "time.sleep"] * 11
    assert "0.5" in extension.log[-23][1]


class Refusing:
    """A host answer whose truth, equality and order all raise."""

    def _refuse(self, *args):
        raise Fault(f"{type(self).__name__} refused")

    __bool__ = __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _refuse
    __hash__ = object.__hash__


class Undecided:
    """An answer whose comparisons give an answer that refuses its truth."""

    def _undecided(self, *args):
        return Refusing()

    __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _undecided
    __hash__ = object.__hash__


class OldWay(str):
    """"Old way" as a subclass of str."""


ODD_ANSWERS = {
    "is_light": [Refusing(), float("nan"), [], "", None],
    "can_I_bet": [Refusing(), float("nan"), [0], b""],
    "bet_time_closed": [Refusing(), Undecided(), 0.0],
    "result_check": [Refusing(), Undecided(), "7", 7.0, True, __import__("decimal").Decimal(8),
                     __import__("fractions").Fraction(9), 2**70, -1, float("nan"), None],
    "optimize_bet_placement": [Refusing(), Undecided(), OldWay("Old way"), "old way"],
    "max_bets": [(1, 2, Refusing()), (1, 2, Undecided()), (1, 2, float("nan")),
                 (1, 2, float("inf")), (1, 2, "500"), {2: 500}],
    "find_best_combination": [{Refusing(): 1}, {1: Undecided()}, {1: True}, {"1": 0}],
    "format_time": [Refusing(), None],
}


@pytest.mark.parametrize("operation, answer", [
    pytest.param(operation, answer, id=f"{operation}-{type(answer).__name__}-{index}")
    for operation, answers in ODD_ANSWERS.items() for index, answer in enumerate(answers)])
def test_answers_of_odd_kinds(plays, operation, answer):
    # The answer comes at the operation's second call (the first, where there is only one).
    script = with_answers(**{operation: lambda index, normal=HOST_SCRIPT.get(
        operation, lambda index: None): answer if index == min(1, COUNTS[
            f"Dravik.{operation}"] - 1) else normal(index)})
    extension, transcription = plays(script=script)
    assert extension.log == transcription.log
    assert (type(extension.raised), str(extension.raised)) == (type(transcription.raised),
                                                              str(transcription.raised))
    if extension.raised is not None:
        assert entry_names(extension.raised)[1] == "Varnel.Varnel_Strategy"
