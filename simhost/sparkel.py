"""The host's live statistics window, simulated as a web page: ``Sparkel`` keeps the page
``live_stats_<code>.html`` in the host's data folder up to date, so a browser showing it
follows the run, and leaves the final chart there when it is run."""

import datetime
import re

from simhost.chart import FINISHED, RUNNING, STOPPED, render_page, render_svg
from simhost.files import host_data_folder, write_atomically


# The goal and stop-loss balances of the player's settings form, which the window draws
# beside the starting balance; the plug-in passes it only the starting balance.
_form_lines = {"goal_line": None, "stop_loss_line": None}

# The window the plug-in made last, by its code: the host tells it how the run ended.
_windows = {}


def show_form_lines(goal_line=None, stop_loss_line=None):
    """Sets the goal and stop-loss balances that windows created from now on draw."""
    _form_lines.update(goal_line=goal_line, stop_loss_line=stop_loss_line)


def show_outcome(code, outcome, reason):
    """Puts the run's outcome and why it stopped on the page of window ``code``, if any."""
    window = _windows.get(code)
    if window is not None:
        window.outcome, window.reason = outcome, reason
        window._write(window.state)


def show_stopped(code):
    """Marks the page of window ``code`` as stopped: the run was interrupted, not finished."""
    window = _windows.get(code)
    if window is not None and window.state == RUNNING:
        window._write(STOPPED)


def page_path(code):
    """Where the window of strategy ``code`` keeps its page."""
    name = re.sub(r"[^A-Za-z0-9_-]", "_", str(code))
    return host_data_folder() / f"live_stats_{name}.html"


class Sparkel:
    def __init__(self, caption, code, icon, initial_balance):
        """``icon`` names the host's window icon; the page has none, so it is not used."""
        self.caption = caption
        self.code = code
        self.initial_balance = initial_balance
        self.xs = []
        self.balances = []
        self.stake = 0
        self.lines = dict(_form_lines)
        self.chart = render_svg([], [], initial_balance, **self.lines)
        self.path = page_path(code)
        self.outcome = self.reason = None
        _windows[code] = self
        # The page is there, reloading itself, from the window's first moment.
        self._write(RUNNING)

    def update_graph(self, code, xs, balances, stake):
        """Shows the balance history as it is now (the lists are copied) and the coming stake."""
        self.code = code
        self.xs = list(xs)
        self.balances = list(balances)
        self.stake = stake
        self.chart = render_svg(self.xs, self.balances, self.initial_balance, **self.lines)
        self._write(RUNNING)

    def keep_alive(self):
        self._write(RUNNING)

    def run(self):
        """Leaves the final chart and says where it is."""
        self._write(FINISHED)
        print(f"Live stats: {self.path}")

    def _write(self, state):
        self.state = state
        updated_at = datetime.datetime.now().isoformat(sep=" ", timespec="seconds")
        write_atomically(self.path, render_page(self.caption, self.code, self.initial_balance,
                                                self.xs, self.balances, self.stake, self.chart,
                                                state, updated_at, self.outcome, self.reason))
