"""Eight threads calling the callables at once: live runs, simulated runs, estimates and
searches, and the form-data callables.

Varnel.Dravik, Varnel.time, Varnel.sparkel and Varnel.random are bound once for the whole
module, so the stand-ins bound there are shared by all threads and thread-safe: the host
answers and logs each call by its `table` argument (each thread plays its own table), the
clock, the window and the wheel by the calling thread. Each thread's log and results must
equal what the plain transcription gives for that thread alone; on the shared generator,
the engine's runs and estimates together must equal the same calls made one after the other.
The switch interval is made tiny so that the threads really interleave.
"""

import _random
import _thread
import collections
import datetime as datetime_module
import itertools
import operator
import random
import signal
import sys
import threading
import time as real_time
import types

import pytest

from conftest import MEMCHECK
from hoststubs.Dravik import OPERATIONS
from oracles import live_run as live_oracle
from oracles.analysis import optimal_base_unit, percentage
from oracles.simulator import simulate
from support import built_sender_address, outputs_consumed

THREADS = 8
ROUNDS = 3 if MEMCHECK else 30


@pytest.fixture
def interleaving():
    """Thread switches as often as the interpreter allows."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def run_in_threads(work, count=THREADS):
    """work(index) in `count` threads started together; their results, or the first error."""
    start = threading.Barrier(count)
    results = [None] * count
    errors = []

    def thread(index):
        start.wait()
        try:
            results[index] = work(index)
        except BaseException as error:  # reported in the main thread
            errors.append(error)

    threads = [threading.Thread(target=thread, args=(index,)) for index in range(count)]
    for started in threads:
        started.start()
    for started in threads:
        started.join()
    if errors:
        raise errors[0]
    return results


# --- Stand-ins shared by all threads ----------------------------------------------------

def table_script(index):
    """The answers of table `index`: each table plays a different run."""
    results = [(7 + index) % 37, 0, index % 37, 20, 0, 0, 30, 31, 32, 33]
    return dict(
        is_light=[True, False],
        max_bets=[(1, 500, 10**6)],
        can_I_bet=[True, True, index % 2 == 0, True],
        bet_time_closed=[True],
        optimize_bet_placement=["Old way", "plan", ([1, 0.5], [0, 1]), "Old way"],
        find_best_combination=[{1: 1}, {0.5: 2, 1: 0}],
        result_check=results + [0],
        format_time=[f"0:00:{index:02}"],
        get_base_units=[[0.5, 1, 2, 10**6]],
    )


class Tables:
    """The host module for every thread at once: the answers and the log of each call are
    those of the table it names, which must be the table of the calling thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.order = []  # the table of every call, in the order the calls were made
        self.logs = {}
        self.counts = {}
        self.scripts = {}
        self.owners = {}

    def open_table(self, table, index):
        with self.lock:
            self.logs[table] = []
            self.counts[table] = {}
            self.scripts[table] = table_script(index)
            self.owners[table] = threading.get_ident()

    def log(self, table, entry):
        with self.lock:
            self.logs[table].append(entry)
            self.order.append(table)

    def table_of_thread(self):
        with self.lock:
            return next(table for table, owner in self.owners.items()
                        if owner == threading.get_ident())

    def operation(self, name):
        def call(*args, **kwargs):
            table = self.table_of_thread() if name in ("speak_message", "format_time",
                                                       "save_balance", "save_data") else args[1]
            with self.lock:
                assert self.owners[table] == threading.get_ident(), f"{name} for another table"
                self.logs[table].append((name, repr(args), repr(kwargs)))
                self.order.append(table)
                index = self.counts[table].get(name, 0)
                self.counts[table][name] = index + 1
                answers = self.scripts[table].get(name, [None])
                return answers[min(index, len(answers) - 1)]
        return call

    def module(self):
        return types.SimpleNamespace(**{name: self.operation(name) for name in OPERATIONS})

    def bindings(self):
        tables = self

        class Window:
            def __init__(self, *args):
                self.table = tables.table_of_thread()
                tables.log(self.table, ("Sparkel", repr(args), ""))

            def update_graph(self, *args):
                tables.log(self.table, ("update_graph", repr(args), ""))

            def keep_alive(self):
                tables.log(self.table, ("keep_alive", "", ""))

            def run(self):
                tables.log(self.table, ("run", "", ""))

        class Clock:
            """One clock per thread; every wait lets the other threads run."""

            def __init__(self):
                self.readings = threading.local()

            def time(self):
                return getattr(self.readings, "now", 1_700_000_000.0)

            def sleep(self, seconds):
                tables.log(tables.table_of_thread(), ("sleep", repr(seconds), ""))
                self.readings.now = self.time() + seconds
                real_time.sleep(0)

        class Today(datetime_module.datetime):
            @classmethod
            def now(cls, tz=None):
                return cls(2024, 3, 5, 12, 0, 0)

        return dict(Dravik=self.module(), sparkel=types.SimpleNamespace(Sparkel=Window),
                    time=Clock(), datetime=Today)


def live_arguments(index):
    return dict(casino="Casino", table=f"Table {index}", currency="EUR",
                base_unit=[1, 0.5, 2, 0.1][index % 4], initial_balance=1000.0 + index,
                goal=3 + index % 3, max_loss=600, number=1 + index % 12,
                to_addr="player@example.org", version="v9", liveStats=index % 3 != 0)


def expected_live_logs(monkeypatch, count):
    """Each table's log as the transcription makes it, one run after the other."""
    tables = Tables()
    with monkeypatch.context() as patch:
        for name, value in tables.bindings().items():
            patch.setattr(live_oracle, name, value)
        patch.setattr(live_oracle, "SENDER_ADDRESS", built_sender_address())
        for index in range(count):
            tables.open_table(f"Table {index}", index)
            assert live_oracle.Varnel_Strategy(**live_arguments(index)) is None
            tables.owners[f"Table {index}"] = None
    return tables.logs


def test_live_runs_at_once(varnel, monkeypatch, interleaving):
    expected = expected_live_logs(monkeypatch, THREADS)
    for _ in range(max(1, ROUNDS // 10)):
        tables = Tables()
        for name, value in tables.bindings().items():
            monkeypatch.setattr(varnel, name, value)

        def play(index):
            tables.open_table(f"Table {index}", index)
            return varnel.Varnel_Strategy(**live_arguments(index))

        assert run_in_threads(play) == [None] * THREADS
        assert tables.logs == expected
        # the runs did overlap: more changes of table than one after each run
        switches = sum(1 for one, next_one in zip(tables.order, tables.order[1:])
                       if one != next_one)
        assert switches > THREADS


# --- Simulated runs, each thread on its own wheel -----------------------------------------

class Wheels:
    """random for every thread at once: each thread draws from its own seeded generator."""

    def __init__(self):
        self.generators = threading.local()

    def seed(self, seed):
        self.generators.current = random.Random(seed)

    def randint(self, low, high):
        return self.generators.current.randint(low, high)


SIMULATOR_ARGUMENTS = [(1, 1000, 10, 200), (0.5, 250.0, 5.0, 100.0), (2, 500, 20, 300),
                       (0.1, 100, 2, 50), (1.5, 1000.25, 3.0, 200.0), (5, 500, 50, 400),
                       (1, 100, 5, 10), (0.25, 100, 2, 60)]


def simulator_answers(simulator, wheels, index):
    wheels.seed(1000 + index)
    args = SIMULATOR_ARGUMENTS[index % len(SIMULATOR_ARGUMENTS)]
    return [simulator(*args) for _ in range(ROUNDS * 10)]


def test_simulated_runs_at_once(varnel, monkeypatch, interleaving):
    wheels = Wheels()
    expected = [simulator_answers(lambda *args: simulate(*args, randint=wheels.randint),
                                  wheels, index) for index in range(THREADS)]
    monkeypatch.setattr(varnel, "random", wheels)
    results = run_in_threads(lambda index: simulator_answers(varnel.Varnel_Simulator, wheels,
                                                             index))
    assert results == expected


# --- Estimates and searches ----------------------------------------------------------------

def test_estimates_on_the_shared_generator_at_once(varnel, interleaving):
    # Plain amounts and the interpreter's own generator: each of these estimates is shorter
    # than the engine's first slice of spins, so the engine plays it without a checkpoint,
    # in one unbroken stretch of the shared stream, and together they give what the same
    # estimates give one after the other.
    arguments = (1.5, 1000.25, 3.0, 200.0, True)
    rounds = max(1, ROUNDS // 10)
    random.seed(77)
    serial = sorted(varnel.Varnel_Percentage(*arguments) for _ in range(THREADS * rounds))
    serial_state = random.getstate()
    random.seed(77)
    results = run_in_threads(lambda index: [varnel.Varnel_Percentage(*arguments)
                                            for _ in range(rounds)])
    assert sorted(sum(results, [])) == serial
    assert random.getstate() == serial_state


def test_simulated_runs_on_the_shared_generator_at_once(varnel, interleaving):
    # Runs long enough for the engine, which plays each one without letting another thread
    # draw in between (a short run draws through randint, between whose calls threads may
    # switch, so its results would depend on the interleaving).
    arguments = (1, 1000, 20, 200)
    calls = ROUNDS * 30
    random.seed(78)
    serial = sorted(varnel.Varnel_Simulator(*arguments) for _ in range(THREADS * calls))
    serial_state = random.getstate()
    random.seed(78)
    results = run_in_threads(lambda index: [varnel.Varnel_Simulator(*arguments)
                                            for _ in range(calls)])
    assert sorted(sum(results, [])) == serial
    assert random.getstate() == serial_state


class DrawsInTheGaps:
    """A thread that, whenever it gets the interpreter lock, draws three outputs from the
    shared generator and then reseeds it, noting the generator's state before. The reseeding
    makes every later draw depend on where the thread came in. The three steps are one C
    call chain: no bytecode between them, so no thread switch.

    It draws without pause, so it always waits for the lock: it comes in at any hand-over or
    slice played without the lock. One of its draws is forced in: `paused_for` runs in the
    estimate's first checkpoint (as a signal handler) and waits there until the thread has
    drawn, whatever the machine's speed or the scheduler's choices."""

    def __init__(self):
        self.gaps = []  # (state before, the 96 bits drawn, the state it was reseeded to)
        self.stop = threading.Event()
        self.drew = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        instance = random._inst
        while not self.stop.is_set():
            reseeded = random.Random(1000 + len(self.gaps)).getstate()
            steps = [(_random.Random.getstate, instance),
                     (_random.Random.getrandbits, instance, 96),
                     (_random.Random.setstate, instance, reseeded[1])]
            internal, bits, _ = list(itertools.starmap(operator.call, steps))
            self.gaps.append(((3, internal, None), bits, reseeded))
            self.drew.set()

    def paused_for(self, signum, frame):
        self.drew.clear()
        self.drew.wait()

    def __enter__(self):
        self.thread.start()
        self.drew.wait()
        return self

    def __exit__(self, *exc_info):
        self.stop.set()
        self.thread.join()


def estimate_around(gaps, seeded, arguments):
    """The plain transcription's estimate from `seeded`, with the other thread's draws and
    reseeding taken where they fell in the stream: (the estimate, the generator's state at
    the end, how many gaps fell between two of the estimate's own draws)."""
    generator = random.Random()
    generator.setstate(seeded)
    pending = collections.deque()
    start = seeded
    for before, bits, reseeded in gaps:  # each gap's place, counted from the one before
        pending.append((outputs_consumed(start, before)[0], bits, reseeded))
        start = reseeded
    consumed = 0  # outputs since the last reseeding

    def take_the_other_threads_gaps():
        nonlocal consumed
        taken = 0
        while pending and pending[0][0] == consumed:
            _, bits, reseeded = pending.popleft()
            assert generator.getrandbits(96) == bits
            generator.setstate(reseeded)
            consumed = 0
            taken += 1
        return taken

    own_draws = 0
    between = 0

    def randint(low, high):
        # randint(0, 36) as the interpreter draws it: 6 bits of one output, again while 37
        # or more.
        nonlocal consumed, own_draws, between
        assert (low, high) == (0, 36)
        taken = take_the_other_threads_gaps()
        between += taken if own_draws > 0 else 0
        while True:
            consumed += 1
            drawn = generator.getrandbits(6)
            if drawn < 37:
                own_draws += 1
                return drawn

    result = percentage(*arguments, lambda *amounts: simulate(*amounts, randint=randint))
    take_the_other_threads_gaps()
    assert not pending, "the other thread came in inside a spin"
    return result, generator.getstate(), between


def test_an_estimate_with_another_thread_drawing_in_its_pauses(varnel):
    """Other threads run while the engine plays a slice of spins; the engine keeps the slice
    only if the generator is as it left it at the checkpoint before. A thread that draws
    and reseeds meanwhile therefore comes in at a checkpoint, and the estimate stays what
    the plain transcription gives with that thread's steps where they fell."""
    # About 700000 spins (10000 runs); under the memory checks a third of that.
    arguments = (1, 1000, 20, 200, True) if MEMCHECK else (1, 1000, 100, 200, True)
    # A tiny switch interval ends the start that the engine plays holding the lock after its
    # first slice, so that every later slice is played without it, beside the drawing thread.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    random.seed(79)
    seeded = random.getstate()
    try:
        with DrawsInTheGaps() as other:
            previous = signal.signal(signal.SIGUSR1, other.paused_for)
            try:
                # The signal is pending when the estimate starts (no bytecode between the two
                # calls), so the handler runs at its first checkpoint, after its first slice.
                steps = [(_thread.interrupt_main, signal.SIGUSR1),
                         (varnel.Varnel_Percentage, *arguments)]
                _, result = list(itertools.starmap(operator.call, steps))
            finally:
                signal.signal(signal.SIGUSR1, previous)
    finally:
        sys.setswitchinterval(interval)
    expected, state, between = estimate_around(other.gaps, seeded, arguments)
    assert (result, random.getstate()) == (expected, state)
    assert between > 0, "the other thread never drew while the estimate was drawing"


SEARCH_CANDIDATES = [[0.5, 2000], [2, 1], [1], [3, 3]]


def search_settings(index):
    # Under the memory checks no first stake fits, so that every run ends at once.
    max_loss = 5 if MEMCHECK else 100 + 50 * (index % 3)
    return ("Casino", f"Table {index}", "EUR", 1000, 1 + index % 2, max_loss)


def searched(search, wheels, index):
    wheels.seed(2000 + index)
    return search(*search_settings(index))


def test_searches_at_once(varnel, monkeypatch, capsys, interleaving):
    # Each thread's estimates draw from the thread's own wheel, so each search is one the
    # transcription can replay alone.
    wheels = Wheels()

    def get_base_units(casino, table, currency):
        return list(SEARCH_CANDIDATES[int(table.split()[1]) % len(SEARCH_CANDIDATES)])

    def transcribed(*settings):
        return optimal_base_unit(
            *settings, get_base_units=get_base_units,
            estimator=lambda *estimate: percentage(
                *estimate, simulator=lambda *amounts: simulate(*amounts,
                                                               randint=wheels.randint)))

    expected = [searched(transcribed, wheels, index) for index in range(THREADS)]
    monkeypatch.setattr(varnel, "random", wheels)
    monkeypatch.setattr(varnel, "Dravik", types.SimpleNamespace(get_base_units=get_base_units))
    capsys.readouterr()
    results = run_in_threads(lambda index: searched(varnel.Varnel_Optimal_Base_Unit, wheels,
                                                    index))
    assert results == expected
    # print writes the text and the line break apart, so threads may mix them
    printed = capsys.readouterr().out
    assert printed.count("Please wait while calculating the optimal base unit ...") == THREADS
    assert printed.replace("Please wait while calculating the optimal base unit ...",
                           "") == "\n" * THREADS


# --- The form-data callables ----------------------------------------------------------------

def test_form_data_at_once(varnel, tmp_path, interleaving):
    paths = []
    for index in range(THREADS):
        path = tmp_path / f"form_{index}.txt"
        path.write_text(f'{{"option_menu_ST_varnel": ["{index + 1}"], "n": {index}}}')
        paths.append(str(path))
    (tmp_path / "empty.txt").write_text("")

    def read(index):
        found = []
        for _ in range(ROUNDS * 10):
            data = varnel.read_data_from_file(paths[index])
            found.append(varnel.process_data(data))
            assert varnel.read_data_from_file(str(tmp_path / "empty.txt")) is None
        return found

    results = run_in_threads(read)
    assert results == [[[str(index + 1)]] * (ROUNDS * 10) for index in range(THREADS)]
