"""Argument taking of the six callables: the three steps of the fixed-arity four, with their
exact texts and their traceback entry, and the interpreter's own checks of the one-argument
pair."""

import random
import traceback
import types

import pytest

from oracles.simulator import simulate
from support import (KeyDeletingOnCompare, Perishables, QuietClock, call_from_c,
                     empty_the_dicts_holding, entry_names)

PARAMETERS = {
    "Varnel_Strategy": ("casino", "table", "currency", "base_unit", "initial_balance", "goal",
                        "max_loss", "number", "to_addr", "version", "liveStats"),
    "Varnel_Simulator": ("base_unit", "initial_balance", "goal", "max_loss"),
    "Varnel_Percentage": ("base_unit", "initial_balance", "goal", "max_loss", "quiet"),
    "Varnel_Optimal_Base_Unit": ("casino", "table", "currency", "initial_balance", "goal",
                                 "max_loss"),
}


def values(count):
    return tuple(object() for _ in range(count))


def keywords(names):
    return {name: object() for name in names}


def takes(name, count, given):
    return f"{name}() takes exactly {count} positional arguments ({given} given)"


def multiple(name, key):
    return f"{name}() got multiple values for keyword argument '{key}'"


def unexpected(name, key):
    return f"{name}() got an unexpected keyword argument '{key}'"


# Each case: (positional arguments, keyword arguments, expected text), built from the
# callable's name `n` and its parameters `p`.
CASES = {
    "nothing": lambda n, p: ((), {}, takes(n, len(p), 0)),
    "one short": lambda n, p: (values(len(p) - 1), {}, takes(n, len(p), len(p) - 1)),
    "one over": lambda n, p: (values(len(p) + 1), {}, takes(n, len(p), len(p) + 1)),
    "one over with keywords": lambda n, p: (
        values(len(p) + 1), keywords(p[:1]), takes(n, len(p), len(p) + 1)),
    "last missing among keywords": lambda n, p: (
        values(1), keywords(p[1:-1]), takes(n, len(p), len(p) - 1)),
    "keywords only without the first": lambda n, p: ((), keywords(p[1:]), takes(n, len(p), 0)),
    "keywords only without the third": lambda n, p: (
        (), keywords(p[:2] + p[3:]), takes(n, len(p), 2)),
    "positions then a gap": lambda n, p: (values(2), keywords(p[3:]), takes(n, len(p), 2)),
    "misspelt last key": lambda n, p: (
        values(len(p) - 1), {p[-1] + "s": 1}, takes(n, len(p), len(p) - 1)),
    "missing wins over unexpected": lambda n, p: (
        values(len(p) - 2), {"bogus": 1, p[-1]: 1}, takes(n, len(p), len(p) - 2)),
    "missing wins over multiple values": lambda n, p: (
        values(len(p) - 2), {p[0]: 1, p[-1]: 1}, takes(n, len(p), len(p) - 2)),
    "multiple values": lambda n, p: (values(len(p)), keywords(p[1:2]), multiple(n, p[1])),
    "multiple values for the first": lambda n, p: (
        values(len(p) - 1), {p[-1]: 1, p[0]: 1}, multiple(n, p[0])),
    "unexpected": lambda n, p: ((), {**keywords(p), "extra": 1}, unexpected(n, "extra")),
    "unexpected after all by position": lambda n, p: (
        values(len(p)), {"extra": 1}, unexpected(n, "extra")),
    "unexpected before multiple": lambda n, p: (
        values(len(p)), {"zzz": 1, p[0]: 1}, unexpected(n, "zzz")),
    "multiple before unexpected": lambda n, p: (
        values(len(p)), {p[0]: 1, "zzz": 1}, multiple(n, p[0])),
    "unexpected key not ascii": lambda n, p: (
        values(len(p) - 1), {p[-1]: 1, "straße": 1}, unexpected(n, "straße")),
}


def call_cases():
    for name, parameters in PARAMETERS.items():
        for case, build in CASES.items():
            yield pytest.param(name, *build(name, parameters), id=f"{name}-{case}")


@pytest.mark.parametrize("name, args, kwargs, message", list(call_cases()))
def test_argument_errors(varnel, name, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        getattr(varnel, name)(*args, **kwargs)
    assert str(raised.value) == message
    assert type(raised.value) is TypeError
    names = entry_names(raised.value)
    assert names[-1] == f"Varnel.{name}"
    assert names.count(f"Varnel.{name}") == 1


SIMULATOR_EXAMPLES = [
    ((1, 2, 3), {}, takes("Varnel_Simulator", 4, 3)),
    ((1, 2), {"max_loss": 4}, takes("Varnel_Simulator", 4, 2)),
    ((1, 2, 3, 4), {"goal": 5}, multiple("Varnel_Simulator", "goal")),
    ((), {"base_unit": 1, "initial_balance": 2, "goal": 3, "max_loss": 4, "quiet": 5},
     unexpected("Varnel_Simulator", "quiet")),
    ((1, 2, 3), {"maxloss": 4}, takes("Varnel_Simulator", 4, 3)),
    ((), {"initial_balance": 2, "goal": 3, "max_loss": 4}, takes("Varnel_Simulator", 4, 0)),
    (tuple(range(12)), {}, takes("Varnel_Simulator", 4, 12)),
]


@pytest.mark.parametrize("args, kwargs, message", SIMULATOR_EXAMPLES)
def test_simulator_argument_errors_with_plain_values(varnel, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        varnel.Varnel_Simulator(*args, **kwargs)
    assert str(raised.value) == message


def test_strategy_with_twelve_positional_arguments(varnel):
    with pytest.raises(TypeError) as raised:
        varnel.Varnel_Strategy(*range(12))
    assert str(raised.value) == takes("Varnel_Strategy", 11, 12)


@pytest.mark.parametrize("name", PARAMETERS)
def test_argument_errors_point_at_one_line_of_the_callable(varnel, name):
    parameters = PARAMETERS[name]
    places = set()
    for build in CASES.values():
        args, kwargs, _ = build(name, parameters)
        with pytest.raises(TypeError) as raised:
            getattr(varnel, name)(*args, **kwargs)
        entry = traceback.extract_tb(raised.value.__traceback__)[-1]
        places.add((entry.filename, entry.lineno))
    assert len(places) == 1


# --- a keyword dict as only a C-level call passes it: keys that are not strings, or empty --


def must_be_strings(name):
    return f"{name}() keywords must be strings"


C_LEVEL_CASES = {
    "only key": lambda n, p: (values(len(p)), {1: 2}, must_be_strings(n)),
    "after the last parameter": lambda n, p: (
        values(len(p) - 1), {p[-1]: 1, 1: 2}, must_be_strings(n)),
    "before an unexpected key": lambda n, p: (
        values(len(p)), {(1,): 2, "zzz": 1}, must_be_strings(n)),
    "after an unexpected key": lambda n, p: (
        values(len(p)), {"zzz": 1, 1: 2}, unexpected(n, "zzz")),
    "after a multiple value": lambda n, p: (values(len(p)), {p[0]: 1, 1: 2}, multiple(n, p[0])),
    "an empty dict": lambda n, p: (values(len(p) - 1), {}, takes(n, len(p), len(p) - 1)),
    "with a parameter missing": lambda n, p: (
        values(len(p) - 1), {1: 2}, takes(n, len(p), len(p) - 1)),
    "a bytes key": lambda n, p: ((), {**keywords(p), b"goal": 1}, must_be_strings(n)),
}


def c_level_cases():
    for name, parameters in PARAMETERS.items():
        for case, build in C_LEVEL_CASES.items():
            yield pytest.param(name, *build(name, parameters), id=f"{name}-{case}")


@pytest.mark.parametrize("name, args, kwargs, message", list(c_level_cases()))
def test_keyword_dicts_from_c(varnel, name, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        call_from_c(getattr(varnel, name), args, kwargs)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == f"Varnel.{name}"


# --- accepted calls bind each value to its parameter -------------------------------------

SETTINGS = {"base_unit": 1, "initial_balance": 1000, "goal": 10, "max_loss": 200}
ORDER = tuple(SETTINGS)


@pytest.mark.parametrize("by_position, keyword_order", [
    (4, ()),
    (0, ("max_loss", "goal", "initial_balance", "base_unit")),
    (0, ORDER),
    (1, ("max_loss", "initial_balance", "goal")),
    (2, ("max_loss", "goal")),
    (3, ("max_loss",)),
])
@pytest.mark.parametrize("seed", [3, 11, 2024])
def test_simulator_takes_positions_and_keywords_in_any_order(
        varnel, by_position, keyword_order, seed):
    settings = dict(SETTINGS, goal=25, max_loss=1400)  # goal and max_loss tell apart
    args = tuple(settings[name] for name in ORDER[:by_position])
    kwargs = {name: settings[name] for name in keyword_order}
    random.seed(seed)
    expected = simulate(**settings, randint=random.randint)
    expected_state = random.getstate()
    random.seed(seed)
    assert varnel.Varnel_Simulator(*args, **kwargs) == expected
    assert random.getstate() == expected_state


# --- the one-argument pair: the interpreter checks, before the callable runs ------------

ONE_ARGUMENT = {
    "read_data_from_file": "file_path",
    "process_data": "data",
}


@pytest.mark.parametrize("name", ONE_ARGUMENT)
@pytest.mark.parametrize("call, message", [
    (lambda f, key: f(), "{}() takes exactly one argument (0 given)"),
    (lambda f, key: f("a", "b"), "{}() takes exactly one argument (2 given)"),
    (lambda f, key: f(**{key: "x"}), "{}() takes no keyword arguments"),
    (lambda f, key: f("x", **{key: "x"}), "{}() takes no keyword arguments"),
    (lambda f, key: f(*(), **{"other": 1}), "{}() takes no keyword arguments"),
], ids=["none", "two", "by keyword", "position and keyword", "unknown keyword"])
def test_one_argument_callables_are_checked_by_the_interpreter(
        varnel, monkeypatch, name, call, message):
    touched = []

    class Untouchable:
        def __getattr__(self, attribute):
            touched.append(attribute)
            raise AssertionError("the callable ran")

    monkeypatch.setattr(varnel, "os", Untouchable())
    with pytest.raises(TypeError) as raised:
        call(getattr(varnel, name), ONE_ARGUMENT[name])
    assert str(raised.value) == message.format(f"Varnel.{name}")
    assert f"Varnel.{name}" not in entry_names(raised.value)
    assert touched == []


# --- the arguments are the call's own, as a Python function's parameters are -------------
# f(**d) hands the callable a dict that the interpreter built for the call. Python code that
# runs during the call (a host operation, a rebound callable) can reach it and empty it; the
# values must live on until the call returns.

def strategy_whose_host_empties_the_keywords(varnel, monkeypatch, perishables):
    calls = []

    def operation(name, answer=None):
        def call(*args, **kwargs):
            calls.append((name, repr(args), len(perishables.freed)))
            if name == "is_light" and len(calls) == 1:
                empty_the_dicts_holding(args[0])
            return answer(*args) if callable(answer) else answer
        return call

    results = iter([7, 8, 9])
    host = types.SimpleNamespace(
        **{name: operation(name) for name in (
            "mute", "speak_message", "click_at_repeat", "click_at_base_unit",
            "click_on_triple", "click_at_double", "save_balance", "save_data", "send_email")},
        is_light=operation("is_light", False), max_bets=operation("max_bets", (1, 500, 10**6)),
        can_I_bet=operation("can_I_bet", True), bet_time_closed=operation("bet_time_closed", True),
        optimize_bet_placement=operation("optimize_bet_placement", "Old way"),
        find_best_combination=operation("find_best_combination", {1: 1}),
        result_check=operation("result_check", lambda *args: next(results)),
        format_time=operation("format_time", "0:00:03"))
    monkeypatch.setattr(varnel, "Dravik", host)
    monkeypatch.setattr(varnel, "time", QuietClock())
    varnel.Varnel_Strategy(**dict(
        casino=perishables.token("casino"), table=perishables.token("table"),
        currency=perishables.token("currency"), base_unit=perishables.number("base_unit", 1),
        initial_balance=perishables.number("initial_balance", 1000),
        goal=perishables.number("goal", 3), max_loss=perishables.number("max_loss", 200),
        number=perishables.number("number", 5), to_addr=perishables.token("to_addr"),
        version=perishables.token("version"), liveStats=perishables.number("liveStats", 0)))
    assert [name for name, _, _ in calls].count("result_check") == 3
    assert "casino, 'varnel', base_unit=1, initial_balance=1000, goal=3, 1003.0" in calls[-2][1]
    return [freed for _, _, freed in calls]


def estimate_whose_simulator_empties_the_keywords(varnel, monkeypatch, perishables):
    seen = []

    def simulator(*args):
        if not seen:
            empty_the_dicts_holding(args[0])
        seen.append((repr(args), len(perishables.freed)))
        return "yes"

    monkeypatch.setattr(varnel, "Varnel_Simulator", simulator)
    estimate = varnel.Varnel_Percentage(**dict(
        base_unit=perishables.number("base_unit", 1.5),
        initial_balance=perishables.number("initial_balance", 1000.0),
        goal=perishables.number("goal", 10.0), max_loss=perishables.number("max_loss", 200.0),
        quiet=perishables.number("quiet", 1)))
    assert estimate == 100.0
    assert {arguments for arguments, _ in seen} == {
        "(base_unit=1.5, initial_balance=1000.0, goal=10.0, max_loss=200.0)"}
    return [freed for _, freed in seen]


def search_whose_host_empties_the_keywords(varnel, monkeypatch, perishables):
    seen = []

    def get_base_units(casino, table, currency):
        empty_the_dicts_holding(casino)
        seen.append(len(perishables.freed))
        return [1, 2, 5000]

    def estimator(*args):
        seen.append(len(perishables.freed))
        return {1: 10.0, 2: 20.0}[args[0]]

    monkeypatch.setattr(varnel, "Dravik", types.SimpleNamespace(get_base_units=get_base_units))
    monkeypatch.setattr(varnel, "Varnel_Percentage", estimator)
    monkeypatch.setattr(varnel, "print", lambda *args: None, raising=False)
    best = varnel.Varnel_Optimal_Base_Unit(**dict(
        casino=perishables.token("casino"), table=perishables.token("table"),
        currency=perishables.token("currency"),
        initial_balance=perishables.number("initial_balance", 1000),
        goal=perishables.number("goal", 100), max_loss=perishables.number("max_loss", 200)))
    assert best == (2, 20.0)
    return seen


@pytest.mark.parametrize("call", [
    strategy_whose_host_empties_the_keywords,
    estimate_whose_simulator_empties_the_keywords,
    search_whose_host_empties_the_keywords,
], ids=["Varnel_Strategy", "Varnel_Percentage", "Varnel_Optimal_Base_Unit"])
def test_arguments_outlive_an_emptied_keyword_dict(varnel, monkeypatch, call):
    perishables = Perishables()
    freed_counts = call(varnel, monkeypatch, perishables)
    assert set(freed_counts) == {0}  # nothing freed while the call ran
    assert perishables.freed  # ... and the dict did hold the only other references


@pytest.mark.parametrize("seed", [1, 77])
def test_a_key_whose_comparison_deletes_an_entry(varnel, monkeypatch, seed):
    perishables = Perishables()
    freed_counts = []

    def watching_round(*args):
        freed_counts.append(len(perishables.freed))
        return round(*args)

    monkeypatch.setattr(varnel, "round", watching_round, raising=False)
    random.seed(seed)
    expected = simulate(1.5, 1000.0, 10.0, 200.0, randint=random.randint)
    expected_state = random.getstate()
    random.seed(seed)
    answer = varnel.Varnel_Simulator(**{
        "base_unit": perishables.number("base_unit", 1.5),
        "initial_balance": perishables.number("initial_balance", 1000.0),
        "goal": perishables.number("goal", 10.0),
        KeyDeletingOnCompare("max_loss", doomed="base_unit"):
            perishables.number("max_loss", 200.0)})
    assert answer == expected
    assert random.getstate() == expected_state
    assert set(freed_counts) == {0}
    assert "base_unit" in perishables.freed


# --- the callables that parse a format: every argument error at one line, the definition ---

def format_parsing_calls():
    import Add_strategy_Varnel as installer
    import varnel_odds

    settings = (1000, 100, 200)
    return {
        "varnel_odds.odds": (varnel_odds.odds, [
            ((), {}), ((1,) * 6, {}), ((1, *settings), {"bogus": 1}), (("1", *settings), {}),
            ((1, *settings, True), {}), ((1, *settings), {"multiplier": 1.5}),
            ((-1, *settings), {}), ((1, *settings), {"multiplier": 99}),
            ((0.01, 10**9, 10**9, 10**9), {})]),
        "varnel_odds.run_length": (varnel_odds.run_length, [
            ((1, *settings), {"max_state_spins": "x"}),
            ((1, *settings), {"max_state_spins": -1}), ((1, 0, *settings[1:]), {})]),
        "varnel_odds.best_base_unit": (varnel_odds.best_base_unit, [
            ((5, *settings), {}), (([], *settings), {}), ((["1"], *settings), {}),
            (([1], 1000), {})]),
        "varnel_odds.season": (varnel_odds.season, [
            ((), {}), ((1, *settings), {}), ((1, *settings, 0), {}), ((1, *settings, 1.5), {}),
            ((1, 1000, 100, 2000, 3), {}), ((0, *settings, 3), {}),
            ((0.123, *settings, 3), {})]),
        "varnel_odds.odds_map": (varnel_odds.odds_map, [
            ((), {}), ((1, 1000, 5, [200]), {}), ((1, 1000, [100], ["x"]), {}),
            ((0, 1000, [100], [200]), {})]),
        "varnel_odds.setting_refusal": (varnel_odds.setting_refusal, [
            ((1, 2), {}), (("goal", "x"), {}), (("nothing", 1), {}), ((), {})]),
        "Add_strategy_Varnel.add_code_after_line": (installer.add_code_after_line, [
            ((), {}), (("a", "b", "c", "d"), {}), (("a", "b"), {"line": "c"})]),
        "Add_strategy_Varnel.delete_blocks_from_js_file": (
            installer.delete_blocks_from_js_file, [((), {}), (("a",), {"markers": []})]),
    }


@pytest.mark.parametrize("qualified_name", list(format_parsing_calls()))
def test_format_parsing_errors_point_at_the_definition(qualified_name):
    function, calls = format_parsing_calls()[qualified_name]
    places = set()
    for args, kwargs in calls:
        with pytest.raises((TypeError, ValueError)) as raised:
            function(*args, **kwargs)
        entry = traceback.extract_tb(raised.value.__traceback__)[-1]
        assert entry.name == qualified_name
        places.add((entry.filename, entry.lineno))
    assert len(places) == 1, places
