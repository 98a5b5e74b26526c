"""Bad values for every parameter of every callable.

Each parameter in turn gets each value of one table (None, texts, bytes, containers, complex,
NaN, infinities, huge and negative numbers, bools, Decimal, Fraction, and numbers whose
comparison, arithmetic, rounding, truth, __index__ or equality raise), the other arguments
staying ordinary. The extension must end as the plain transcription of the same steps ends
(the same result, or the same exception type and text, with the same side effects) and must
never crash. Where a value makes the transcription run for ever, the test says so and skips.
"""

import copy
import datetime as datetime_module
import math
import os
import random
import types
from decimal import Decimal
from fractions import Fraction

import pytest

from oracles import installer as installer_oracle
from oracles import live_run as live_oracle
from oracles.analysis import optimal_base_unit, percentage
from oracles.simulator import simulate
from support import built_sender_address, entry_of_the_call, outcome_and_error


class Refused(Exception):
    """Raised by the refusing numbers below, naming the refused operation."""


def refusing(operation):
    def method(self, *args):
        raise Refused(f"{type(self).__name__}.{operation} refused")
    return method


REFUSALS = {
    "comparison": ("__lt__", "__le__", "__gt__", "__ge__"),
    "arithmetic": ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
                   "__truediv__", "__rtruediv__", "__pow__", "__rpow__", "__neg__"),
    "__round__": ("__round__",),
    "__bool__": ("__bool__",),
    "__index__": ("__index__",),
    "__eq__": ("__eq__", "__ne__"),
}


def refusing_number(base, value, kind):
    """A `base` number equal to `value` whose operations of one kind raise Refused."""
    namespace = {name: refusing(name) for name in REFUSALS[kind]}
    namespace["__hash__"] = base.__hash__
    namespace["__repr__"] = lambda self: f"{type(self).__name__}({base.__repr__(self)})"
    label = kind.strip("_").capitalize()
    cls = type(f"{base.__name__.capitalize()}Refusing{label}", (base,), namespace)
    return cls(value)


BAD_VALUES = {
    "None": None,
    "str": "1",
    "bytes": b"1",
    "list": [1],
    "dict": {1: 1},
    "complex": 1j,
    "nan": math.nan,
    "inf": math.inf,
    "-inf": -math.inf,
    "huge int": 10**400,
    "huge float": 1e308,
    "negative int": -5,
    "negative float": -0.5,
    "zero": 0,
    "True": True,
    "False": False,
    "Decimal": Decimal("1.5"),
    "Decimal NaN": Decimal("NaN"),
    "Decimal sNaN": Decimal("sNaN"),
    "Fraction": Fraction(3, 2),
}
# Numbers refusing one kind of operation, on three bases: the int ones are large so that,
# passed as a path, they name no open file descriptor.
for _kind in REFUSALS:
    for _base, _value in ((float, 1.5), (int, 10**6 + 7), (Fraction, Fraction(3, 2))):
        _number = refusing_number(_base, _value, _kind)
        BAD_VALUES[type(_number).__name__] = _number
del _kind, _base, _value, _number


def cases(parameters, skipped=None):
    """(parameter, value) pairs; `skipped` maps such a pair to the reason it is left out."""
    skipped = skipped or {}
    return [pytest.param(parameter, value, id=f"{parameter}-{label}",
                         marks=[pytest.mark.skip(reason=skipped[parameter, label])]
                         if (parameter, label) in skipped else [])
            for parameter in parameters for label, value in BAD_VALUES.items()]


def same_kind_of_nan(ending):
    """NaN is unequal to itself: compare results by repr instead."""
    kind, result_type, value = ending
    return (kind, result_type, repr(value)) if kind == "returns" else ending


# --- Varnel_Simulator ------------------------------------------------------------------

SIMULATOR_PARAMETERS = ("base_unit", "initial_balance", "goal", "max_loss")
SIMULATOR_DEFAULTS = dict(base_unit=1, initial_balance=1000, goal=10, max_loss=200)
DRAWS = 20_000


class RunsForEver(Exception):
    pass


def counted_wheel():
    """randint(0, 36) of the shared generator, refusing to turn more than DRAWS times."""
    draws = 0

    def randint(low, high):
        nonlocal draws
        draws += 1
        if draws > DRAWS:
            raise RunsForEver(f"more than {DRAWS} spins")
        return random.randint(low, high)
    return types.SimpleNamespace(randint=randint)


def with_value(defaults, parameter, value):
    return {**defaults, parameter: copy.copy(value)}


@pytest.mark.parametrize("parameter, value", cases(SIMULATOR_PARAMETERS))
@pytest.mark.parametrize("seed", [5, 2024])
def test_simulator(varnel, monkeypatch, parameter, value, seed):
    arguments = with_value(SIMULATOR_DEFAULTS, parameter, value)
    # With a wheel that stops after DRAWS spins, both stop alike even where a run would
    # never end.
    random.seed(seed)
    expected, _ = outcome_and_error(lambda: simulate(**arguments, randint=counted_wheel().randint))
    expected_state = random.getstate()
    random.seed(seed)
    with monkeypatch.context() as patch:
        patch.setattr(varnel, "random", counted_wheel())
        actual, error = outcome_and_error(lambda: varnel.Varnel_Simulator(**arguments))
    assert (same_kind_of_nan(actual), random.getstate()) == (same_kind_of_nan(expected),
                                                            expected_state)
    if error is not None:
        assert entry_of_the_call(error) == "Varnel.Varnel_Simulator"
    if expected[1] is RunsForEver:
        pytest.skip(f"the transcription runs for ever, or for more than {DRAWS} spins, on "
                    "this value")
    # The generator itself, as a run finds it bound.
    random.seed(seed)
    actual, _ = outcome_and_error(lambda: varnel.Varnel_Simulator(**arguments))
    assert (same_kind_of_nan(actual), random.getstate()) == (same_kind_of_nan(expected),
                                                            expected_state)


# --- Varnel_Percentage and Varnel_Optimal_Base_Unit --------------------------------------

ESTIMATE_PARAMETERS = ("base_unit", "initial_balance", "goal", "max_loss", "quiet")
# A goal of one base unit keeps each of the 10000 runs to a spin or two.
ESTIMATE_DEFAULTS = dict(base_unit=1, initial_balance=1000, goal=1, max_loss=200, quiet=True)
ESTIMATE_DRAWS = 50_000  # the default settings need about 12000


def counted_wheel_of(draws):
    wheel = counted_wheel()
    calls = [0]

    def randint(low, high):
        calls[0] += 1
        if calls[0] > draws:
            raise RunsForEver(f"more than {draws} spins")
        return random.randint(low, high)
    wheel.randint = randint
    return wheel


def estimated(arguments, wheel, capsys):
    """The transcription's estimate on `wheel`, with what it printed."""
    ending, _ = outcome_and_error(lambda: percentage(
        **arguments, simulator=lambda *amounts: simulate(*amounts, randint=wheel.randint)))
    return ending, capsys.readouterr().out


@pytest.mark.parametrize("parameter, value", cases(ESTIMATE_PARAMETERS))
def test_percentage(varnel, monkeypatch, capsys, parameter, value):
    arguments = with_value(ESTIMATE_DEFAULTS, parameter, value)
    if parameter == "quiet":
        arguments["max_loss"] = 5  # no stake fits: the runs end at once, drawing nothing
    random.seed(11)
    expected = estimated(arguments, counted_wheel_of(ESTIMATE_DRAWS), capsys)
    expected_state = random.getstate()
    random.seed(11)
    with monkeypatch.context() as patch:
        if expected[0][1] is RunsForEver:
            # both stop at the same spin; the shared generator is not tried
            patch.setattr(varnel, "random", counted_wheel_of(ESTIMATE_DRAWS))
        ending, error = outcome_and_error(lambda: varnel.Varnel_Percentage(**arguments))
    assert (same_kind_of_nan(ending), capsys.readouterr().out, random.getstate()) == (
        same_kind_of_nan(expected[0]), expected[1], expected_state)
    if error is not None:
        assert entry_of_the_call(error) == "Varnel.Varnel_Percentage"
    if expected[0][1] is RunsForEver:
        pytest.skip(f"the transcription runs for ever, or for more than {ESTIMATE_DRAWS} "
                    "spins, on this value")


SEARCH_PARAMETERS = ("casino", "table", "currency", "initial_balance", "goal", "max_loss")
SEARCH_DEFAULTS = dict(casino="Casino Aurora", table="Table 4", currency="EUR",
                       initial_balance=1000, goal=1, max_loss=200)
CANDIDATES = [1, 2.5, 0.5, 5000]


def recorded_estimates(log):
    """An estimator that logs its arguments and scores a candidate by its size."""
    def estimator(base_unit, initial_balance, goal, max_loss, quiet):
        log.append(("estimate", repr((base_unit, initial_balance, goal, max_loss, quiet))))
        return round(100 / (1 + base_unit), 2)
    return estimator


def recorded_candidates(log):
    def get_base_units(casino, table, currency):
        log.append(("get_base_units", repr((casino, table, currency))))
        return list(CANDIDATES)
    return get_base_units


@pytest.mark.parametrize("parameter, value", cases(SEARCH_PARAMETERS))
def test_search(varnel, monkeypatch, capsys, parameter, value):
    # The estimates come from a recording estimator, bound where the search looks it up;
    # test_search_with_the_estimator plays the estimates themselves.
    arguments = with_value(SEARCH_DEFAULTS, parameter, value)
    expected_log, log = [], []
    expected, _ = outcome_and_error(lambda: optimal_base_unit(
        **arguments, get_base_units=recorded_candidates(expected_log),
        estimator=recorded_estimates(expected_log)))
    expected_printed = capsys.readouterr().out
    with monkeypatch.context() as patch:
        patch.setattr(varnel, "Dravik", types.SimpleNamespace(
            get_base_units=recorded_candidates(log)))
        patch.setattr(varnel, "Varnel_Percentage", recorded_estimates(log))
        ending, error = outcome_and_error(lambda: varnel.Varnel_Optimal_Base_Unit(**arguments))
    assert (ending, capsys.readouterr().out, log) == (expected, expected_printed, expected_log)
    if error is not None:
        assert entry_of_the_call(error) == "Varnel.Varnel_Optimal_Base_Unit"


@pytest.mark.parametrize("parameter, value", [
    case for case in cases(("initial_balance", "max_loss"))
    if case.id.split("-", 1)[1] in ("nan", "inf", "negative int", "True", "Decimal",
                                    "Fraction", "FloatRefusingComparison",
                                    "IntRefusingArithmetic")])
def test_search_with_the_estimator(varnel, monkeypatch, capsys, parameter, value):
    arguments = with_value(SEARCH_DEFAULTS, parameter, value)
    candidates = [5000, 1]  # one estimate at most
    random.seed(3)
    expected, _ = outcome_and_error(lambda: optimal_base_unit(
        **arguments, get_base_units=lambda *args: list(candidates),
        estimator=lambda *estimate: percentage(
            *estimate, simulator=lambda *amounts: simulate(*amounts,
                                                           randint=random.randint))))
    expected_state = random.getstate()
    expected_printed = capsys.readouterr().out
    random.seed(3)
    with monkeypatch.context() as patch:
        patch.setattr(varnel, "Dravik", types.SimpleNamespace(
            get_base_units=lambda *args: list(candidates)))
        ending, _ = outcome_and_error(lambda: varnel.Varnel_Optimal_Base_Unit(**arguments))
    assert (same_kind_of_nan(ending), capsys.readouterr().out, random.getstate()) == (
        same_kind_of_nan(expected), expected_printed, expected_state)


# --- read_data_from_file and process_data ------------------------------------------------

STANDARD_STREAMS = "an int path is a file descriptor: both would read and then close one of " \
                   "the test process's own standard streams"


class RefusingPath:
    """A path-like object whose __fspath__ raises."""

    def __fspath__(self):
        raise Refused("__fspath__ refused")


STREAM_CASES = {(parameter, label): STANDARD_STREAMS for parameter in ("file_path",)
                for label in ("zero", "True", "False")}


@pytest.mark.parametrize("parameter, value", [
    *cases(["file_path"], STREAM_CASES),
    pytest.param("file_path", RefusingPath(), id="file_path-__fspath__ refusing"),
])
def test_read_data_from_file(varnel, monkeypatch, tmp_path, parameter, value):
    monkeypatch.chdir(tmp_path)  # text and bytes values are relative paths
    expected, _ = outcome_and_error(lambda: live_oracle.read_data_from_file(value))
    actual, error = outcome_and_error(lambda: varnel.read_data_from_file(value))
    assert actual == expected
    assert error is None or entry_of_the_call(error) == "Varnel.read_data_from_file"
    assert os.listdir(tmp_path) == []


class RefusingGet(dict):
    def get(self, key, default=None):
        raise Refused("get refused")


@pytest.mark.parametrize("parameter, value", [
    *cases(["data"]),
    pytest.param("data", RefusingGet(), id="data-get refusing"),
    pytest.param("data", types.SimpleNamespace(get=len), id="data-get of the wrong arity"),
])
def test_process_data(varnel, parameter, value):
    expected, _ = outcome_and_error(lambda: live_oracle.process_data(value))
    actual, error = outcome_and_error(lambda: varnel.process_data(value))
    assert same_kind_of_nan(actual) == same_kind_of_nan(expected)
    assert error is None or entry_of_the_call(error) == "Varnel.process_data"


# --- Varnel_Strategy ---------------------------------------------------------------------

STRATEGY_PARAMETERS = ("casino", "table", "currency", "base_unit", "initial_balance", "goal",
                       "max_loss", "number", "to_addr", "version", "liveStats")
STRATEGY_DEFAULTS = dict(casino="Casino Aurora", table="Table 4", currency="EUR", base_unit=1,
                         initial_balance=1000, goal=3, max_loss=200, number=5,
                         to_addr="player@example.org", version="v9", liveStats=True)
FORM = '{"option_menu_ST_varnel": ["7"]}'
WAITS = 5_000


def scripted(*answers):
    """The k-th call gets the k-th answer; the last one repeats."""
    calls = []

    def answer(*args):
        calls.append(args)
        return answers[min(len(calls), len(answers)) - 1]
    return answer


def live_host(log):
    """A table that takes every bet and has every result: wins, then losses to the end."""
    answers = dict(is_light=scripted(False), max_bets=scripted((1, 500, 10**6)),
                   can_I_bet=scripted(True), bet_time_closed=scripted(True),
                   optimize_bet_placement=scripted("Old way", "plan", ([1], [1]), "Old way"),
                   find_best_combination=scripted({1: 0}),
                   result_check=scripted(7, 0, 8, 9, 0), format_time=scripted("0:00:07"))

    def operation(name):
        def call(*args, **kwargs):
            log.append((name, repr(args), repr(kwargs)))
            return answers[name](*args) if name in answers else None
        return call

    host = types.SimpleNamespace(**{name: operation(name) for name in (
        "is_light", "mute", "speak_message", "max_bets", "can_I_bet", "click_at_repeat",
        "optimize_bet_placement", "find_best_combination", "click_at_base_unit",
        "click_on_triple", "click_at_double", "bet_time_closed", "result_check",
        "format_time", "save_balance", "save_data", "send_email")})

    class Window:
        def __init__(self, *args):
            log.append(("Sparkel", repr(args), ""))

        def update_graph(self, *args):
            log.append(("update_graph", repr(args), ""))

        def keep_alive(self):
            log.append(("keep_alive", "", ""))

        def run(self):
            log.append(("run", "", ""))

    class Clock:
        now = 1_700_000_000.0
        waits = 0

        def time(self):
            return self.now

        def sleep(self, seconds):
            log.append(("sleep", repr(seconds), ""))
            self.waits += 1
            if self.waits > WAITS:
                raise RunsForEver(f"more than {WAITS} waits")
            self.now += seconds

    class Today(datetime_module.datetime):
        @classmethod
        def now(cls, tz=None):
            return cls(2024, 3, 5, 12, 0, 0)

    return dict(Dravik=host, sparkel=types.SimpleNamespace(Sparkel=Window), time=Clock(),
                datetime=Today)


def play_live(target, arguments, monkeypatch, appdata):
    """One live run with fresh stand-ins; its ending, its log and the form file after it."""
    form_file = appdata / "Halvorn_Roulette" / "form_data.txt"
    form_file.parent.mkdir(parents=True, exist_ok=True)
    form_file.write_text(FORM)
    log = []
    with monkeypatch.context() as patch:
        patch.setenv("APPDATA", str(appdata))
        for name, value in live_host(log).items():
            patch.setattr(target, name, value)
        patch.setattr(live_oracle, "SENDER_ADDRESS", built_sender_address())
        ending, error = outcome_and_error(lambda: target.Varnel_Strategy(**arguments))
    return ending, error, log, form_file.read_text()


@pytest.mark.parametrize("parameter, value", cases(STRATEGY_PARAMETERS))
def test_strategy(varnel, monkeypatch, tmp_path, parameter, value):
    arguments = with_value(STRATEGY_DEFAULTS, parameter, value)
    expected_ending, _, expected_log, expected_form = play_live(
        live_oracle, arguments, monkeypatch, tmp_path)
    assert expected_ending[1] is not RunsForEver, "the transcription runs for ever: skip it"
    arguments = with_value(STRATEGY_DEFAULTS, parameter, value)
    ending, error, log, form = play_live(varnel, arguments, monkeypatch, tmp_path)
    assert log == expected_log
    assert same_kind_of_nan(ending) == same_kind_of_nan(expected_ending)
    assert form == expected_form
    if error is not None:
        assert entry_of_the_call(error) == "Varnel.Varnel_Strategy"


# --- The installer's callables -------------------------------------------------------------

INSERTIONS = ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines")
REMOVALS = ("delete_blocks_from_html_file", "delete_blocks_from_js_file")
HOST_TEXT = b"<div id=\"a\">\nanchor {\n  x\n}\n</div>\nlast\n"


class RefusingAddition(str):
    """An anchor found in no line, whose part in the not-found message raises."""

    def __radd__(self, other):
        raise Refused("__radd__ refused")


class RefusingIteration:
    def __iter__(self):
        raise Refused("__iter__ refused")


def edit_both(installer, name, arguments, path, capsys):
    """The extension's and the transcription's call, each on a fresh copy of the host file:
    (ending, printed text, file bytes afterwards) for each."""
    results = []
    for target in (installer, installer_oracle):
        path.write_bytes(HOST_TEXT)
        ending, error = outcome_and_error(lambda: getattr(target, name)(**copy.copy(arguments)))
        results.append((ending, capsys.readouterr().out, path.read_bytes(), error))
    return results


@pytest.mark.parametrize("name", INSERTIONS)
@pytest.mark.parametrize("parameter, value", [
    *cases(("file_path", "code_to_add", "target_line"), STREAM_CASES),
    pytest.param("target_line", RefusingAddition("not in the file"),
                 id="target_line-str refusing to be added"),
])
def test_insertion(installer, monkeypatch, tmp_path, capsys, name, parameter, value):
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "host.txt"
    arguments = dict(file_path=str(path), code_to_add="\nNEW\n", target_line="anchor")
    arguments[parameter] = value
    (ending, printed, after, _), (expected_ending, expected_printed, expected_after, _) = \
        edit_both(installer, name, arguments, path, capsys)
    assert (ending, printed) == (expected_ending, expected_printed)
    assert ending == ("returns", type(None), None)
    if parameter == "code_to_add" and expected_printed.startswith("An error occurred"):
        # The transcription truncates the file before its write fails; the extension
        # builds the whole text first and leaves the file as it was.
        assert after == HOST_TEXT
    else:
        assert after == expected_after
    assert sorted(os.listdir(tmp_path)) == ["host.txt"]


@pytest.mark.parametrize("name", REMOVALS)
@pytest.mark.parametrize("parameter, value", [
    *cases(("file_path", "start_markers"), STREAM_CASES),
    pytest.param("start_markers", RefusingIteration(), id="start_markers-__iter__ refusing"),
    pytest.param("start_markers", ["x", 5], id="start_markers-a marker not text"),
    pytest.param("start_markers", (marker for marker in ["anchor"]),
                 id="start_markers-an iterator, used up by the first line"),
])
def test_removal(installer, monkeypatch, tmp_path, capsys, name, parameter, value):
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "host.txt"
    arguments = dict(file_path=str(path), start_markers=["anchor"])
    arguments[parameter] = value
    if isinstance(value, types.GeneratorType):
        # one iterator for both calls would be used up by the first
        markers = list(value)
        results = []
        for target in (installer, installer_oracle):
            path.write_bytes(HOST_TEXT)
            ending, error = outcome_and_error(lambda: getattr(target, name)(
                str(path), (marker for marker in markers)))
            results.append((ending, capsys.readouterr().out, path.read_bytes(), error))
    else:
        results = edit_both(installer, name, arguments, path, capsys)
    (ending, printed, after, error), (expected_ending, expected_printed, expected_after, _) = \
        results
    assert (ending, printed, after) == (expected_ending, expected_printed, expected_after)
    if error is not None:
        assert entry_of_the_call(error) == f"Add_strategy_Varnel.{name}"
    assert sorted(os.listdir(tmp_path)) == ["host.txt"]
