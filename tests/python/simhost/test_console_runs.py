"""The console's live run in this process, its thread driven by the test: whatever moment a
Stop lands at, the run's last event says what the database and the outbox hold, and the
thread always ends with one; and the checks of the form that a run starts from."""

import asyncio
import email
import email.policy
import json
import threading

import pytest

from simhost.settings import load_settings
from support import load_simhost_module

pytest.importorskip("aiohttp")
varnel_odds = pytest.importorskip("varnel_odds")

from simhost.console import app as console_app  # noqa: E402 - needs aiohttp
from simhost.console import form as console_form  # noqa: E402
from simhost.console import live_run as console_live_run  # noqa: E402

# A short run: the goal is one win at level 1 away, the stop-loss far.
RUN = {"casino": "Simulated Casino", "table": "Roulette 1", "currency": "EUR",
       "base_unit": 0.1, "initial_balance": 500, "goal": 0.1, "max_loss": 200, "street": 7,
       "live_stats": False}


@pytest.fixture
def console(varnel, tmp_path, monkeypatch):
    """A console on simhost's own Dravik and sparkel, its table as fast as it goes."""
    Dravik, sparkel = load_simhost_module("Dravik"), load_simhost_module("sparkel")
    monkeypatch.setenv("APPDATA", str(tmp_path))
    monkeypatch.setattr(console_live_run, "Dravik", Dravik)
    monkeypatch.setattr(console_live_run, "sparkel", sparkel)
    varnel.Dravik, varnel.sparkel = Dravik, sparkel  # the fixture puts them back
    return console_app.Console(varnel, varnel_odds, load_settings(), tmp_path / "host_ui",
                               tmp_path, "me@example.org", "simhost 1", clock_speed=1e9)


class Played:
    """A live run of `console`, made as the start request makes it; `events` gets what the
    page would."""

    def __init__(self, console):
        self.console = console
        self.folder = console.data_dir / "Halvorn_Roulette"
        self.folder.mkdir(parents=True, exist_ok=True)
        (self.folder / "form_data.txt").write_text(
            json.dumps(console_form.form_file_fields(RUN)))
        self.events = []
        self.on_event = None  # called in the run's thread with each event
        self.live_run = console.live_run = console_live_run.LiveRun(console, RUN, self.publish)
        self.waiting = threading.Event()  # the run's thread waits for the Stop
        self.stop_answered = threading.Event()

    def publish(self, event):
        self.events.append(event)
        if self.on_event is not None:
            self.on_event(event)

    def wait_for_the_stop(self):
        """Called in the run's thread: the page's Stop comes now, before it goes on."""
        self.waiting.set()
        self.stop_answered.wait()

    def play(self, stopped=False):
        """Plays the run to its end and returns its last event; with `stopped`, the page's
        Stop request goes to the server's own handler, from this thread, once the run's
        thread waits for it."""
        self.live_run.start()
        if stopped:
            assert self.waiting.wait(timeout=120), "the run never reached the moment"
            answer = asyncio.run(self.console.stop(None))
            assert answer.status == 200
            self.stop_answered.set()
        self.live_run.thread.join()
        return self.events[-1]

    def saved_runs(self):
        return self.live_run.host.store.recent_runs()

    def emails(self):
        return list((self.folder / "outbox").glob("*.eml"))


def in_operation(host, name, action):
    """Runs `action` inside the host's operation `name` (its second call, the balances, for
    save_balance), once the operation has begun and before it does its work."""
    operation = getattr(host, name)
    calls = []

    def hooked(*args, **kwargs):
        calls.append(args)
        if name != "save_balance" or len(calls) == 2:
            action()
        return operation(*args, **kwargs)

    setattr(host, name, hooked)


# The operation in which the Stop lands -> the last event's type, the runs saved, the
# e-mails written, and how its message ends.
STOPS = [
    ("save_balance", "stopped", 0, 0, ": the run was not saved."),
    ("save_data", "stopped", 1, 0, ": the run was saved as run 1, but its e-mail was not "
                                   "written."),
    ("send_email", "finished", 1, 1, None),
]


@pytest.mark.parametrize("operation, kind, saved, emails, message_end", STOPS,
                         ids=[stop[0] for stop in STOPS])
def test_a_stop_during_the_records_says_what_was_kept(console, operation, kind, saved,
                                                      emails, message_end):
    played = Played(console)
    in_operation(played.live_run.host, operation, played.wait_for_the_stop)
    last = played.play(stopped=True)
    assert last["type"] == kind
    assert len(played.saved_runs()) == saved and len(played.emails()) == emails
    if message_end is not None:
        assert last["message"].startswith(f"Stopped after {last['spins']} spins")
        assert last["message"].endswith(message_end)
    else:
        assert last["run_id"] == played.saved_runs()[0]["id"]
    assert not console.playing()


def test_a_failure_after_the_save_says_the_run_was_saved(console):
    played = Played(console)

    def outbox_full():
        raise OSError(28, "No space left on device")

    in_operation(played.live_run.host, "send_email", outbox_full)
    last = played.play()
    assert last["type"] == "failed"
    assert last["message"] == ("The plug-in stopped with OSError: [Errno 28] No space left on "
                               "device. The run was saved as run 1, but its e-mail was not "
                               "written.")
    (saved,) = played.saved_runs()
    assert saved["id"] == 1 and played.emails() == []


def test_start_then_stop_at_once_ends_the_run_with_its_message(console):
    """The Stop lands as the run's thread announces its start, before any of its setup."""
    played = Played(console)
    played.on_event = lambda event: event["type"] == "started" and played.wait_for_the_stop()
    last = played.play(stopped=True)
    assert (last["type"], last["message"]) == ("stopped", "Stopped after 0 spins: the run "
                                                          "was not saved.")
    assert played.saved_runs() == [] and played.emails() == []
    assert not console.playing()


def test_a_whole_run_is_saved_and_mailed(console):
    played = Played(console)
    last = played.play()
    assert last["type"] == "finished"
    (saved,) = played.saved_runs()
    (mail,) = played.emails()
    message = email.message_from_bytes(mail.read_bytes(), policy=email.policy.default)
    assert f"Result: {saved['result']}" in message.get_content().splitlines()
    assert played.live_run.host.table.take_incidents() == []


VALID = {"casino": "Simulated Casino", "table": "Roulette 1", "currency": "EUR",
         "base_unit": "0.1", "initial_balance": "500", "goal": "20", "max_loss": "200",
         "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}

# Fields changed from VALID -> the sentences naming the fields that the form refuses.
FORMS = [
    ({"casino": "Evil\r\nBcc: them@example.org"},
     {"casino": "Casino: U+000D (a control character) cannot be in this field."}),
    ({"table": "Roulette\t1"}, {"table": "Table: U+0009 (a control character) cannot be in "
                                         "this field."}),
    ({"currency": "EUR\x00", "casino": "Simulated\x7fCasino"},
     {"currency": "Currency: U+0000 (a control character) cannot be in this field.",
      "casino": "Casino: U+007F (a control character) cannot be in this field."}),
    ({"casino": "Casino \u202eoniseR"},
     {"casino": "Casino: U+202E (a format character) cannot be in this field."}),
    ({"table": "Roulette\u20281"},
     {"table": "Table: U+2028 (a line separator) cannot be in this field."}),
    ({"casino": "Casino \ud800"},
     {"casino": "Casino: U+D800 (a lone surrogate) cannot be in this field."}),
    ({"casino": "Café Zoë ♠", "currency": "€"}, {}),
    # No play on credit: the stop-loss line is never below 0.
    ({"initial_balance": "10"},
     {"max_loss": "Stop-loss 200 is above the starting balance 10: the table gives no "
                  "credit."}),
    ({"initial_balance": " 199.99 ", "max_loss": "2e2"},
     {"max_loss": "Stop-loss 2e2 is above the starting balance 199.99: the table gives no "
                  "credit."}),
    ({"initial_balance": "200"}, {}),
    ({"initial_balance": "500.005"},
     {"initial_balance": "Starting balance 500.005 is not a whole number of cents."}),
    ({"initial_balance": "0", "max_loss": "200"},
     {"initial_balance": "Starting balance must be more than 0, got 0."}),
]


@pytest.mark.parametrize("changed, errors", FORMS)
def test_the_form_refuses_what_the_records_or_the_table_cannot_take(changed, errors):
    run, refused = console_form.check_form({**VALID, **changed}, load_settings(),
                                             varnel_odds)
    assert refused == errors
    assert (run is None) == bool(errors)
    if run is not None:
        assert {name: run[name] for name in changed} == {
            name: (value if name in console_form.NAMES else float(value))
            for name, value in changed.items()}
