"""The console's live run: the plug-in in a worker thread, on a new host turning the
console's one wheel, each spin and the end published as an event for the page."""

import threading

import Dravik
import sparkel
from simhost.clock import PacedClock
from simhost.console.form import form_file_fields
from simhost.host import KeptRecords, RunStopped
from simhost.odds_text import money
from simhost.stop_reason import UNREADABLE_LEVELS, SpinTally


def idle_host(settings):
    """The host before the console's first run: one with no player's money on it."""
    return Dravik.open_table(settings, balance=0)


class LiveRun:
    """One live run of the plug-in in a worker thread, on a new host turning the console's
    one wheel. `publish` (thread-safe) gets each event as a dict."""

    def __init__(self, console, run, publish):
        self.console = console
        self.run = run
        self.publish = publish
        self.interrupt = threading.Event()
        settings = console.settings
        clock = PacedClock(console.clock_speed, self.interrupt)
        self.host = console.host = Dravik.open_table(settings, clock=clock, wheel=console.wheel,
                                                     balance=run["initial_balance"])
        self.host.save_form(form_file_fields(run))  # as the host does on Start
        self.kept = KeptRecords(self.host)
        self.thread = threading.Thread(target=self.play, name="live run", daemon=True)
        self.tally = SpinTally(run["base_unit"], run["initial_balance"])

    def start(self):
        self.thread.start()

    def stop(self):
        self.host.stop_requested.set()
        self.interrupt.set()

    def on_result(self, bet):
        self.tally.add(bet)
        self.publish({"type": "spin", "spin": self.tally.spins, "number": bet.number,
                      "stake": money(bet.staked / 100), "won": bool(bet.paid),
                      "balance": self.tally.account / 100})

    def play(self):
        run, settings, Varnel = self.run, self.console.settings, self.console.Varnel
        goal_line = run["initial_balance"] + run["goal"]
        stop_loss_line = run["initial_balance"] - run["max_loss"]
        self.publish({"type": "started", "initial_balance": run["initial_balance"],
                      "goal_line": goal_line, "stop_loss_line": stop_loss_line,
                      "base_unit": run["base_unit"], "street": run["street"]})
        # A Stop can come before the first line here: binding the clock is an operation.
        try:
            Dravik.bind_clock(Varnel)
            sparkel.show_form_lines(goal_line=goal_line, stop_loss_line=stop_loss_line)
            self.host.table.result_listeners.append(self.on_result)
            returned = Varnel.Varnel_Strategy(
                run["casino"], run["table"], run["currency"], run["base_unit"],
                run["initial_balance"], run["goal"], run["max_loss"], 0, self.console.to_addr,
                self.console.host_version, run["live_stats"])
        except RunStopped:
            sparkel.show_stopped("varnel")
            self.publish({"type": "stopped", "spins": self.tally.spins,
                          "message": f"Stopped after {self.tally.spins} spins: the run was "
                                     f"{self.kept.summary()}."})
            return
        except Exception as error:  # the plug-in's own failure, shown to the player
            sparkel.show_stopped("varnel")
            self.publish({"type": "failed", "spins": self.tally.spins,
                          "message": f"The plug-in stopped with {type(error).__name__}: "
                                     f"{error}. The run was {self.kept.summary()}."})
            return
        record = self.host.store.run(self.host.last_run_id)
        _, sentence = self.tally.why_it_stopped(
            record["final_balance"], run["initial_balance"], run["goal"], run["max_loss"],
            run["base_unit"], settings.max_bets()[2])
        # The levels unread, there is no condition to name.
        reason = (sentence[0].upper() + sentence[1:] if sentence == UNREADABLE_LEVELS
                  else f"Stopped because {sentence}")
        sparkel.show_outcome("varnel", record["result"], reason)
        self.publish({"type": "finished", "outcome": record["result"], "reason": reason,
                      "spins": self.tally.spins, "final_balance": record["final_balance"],
                      "run_id": self.host.last_run_id, "returned": repr(returned)})
