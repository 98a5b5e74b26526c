"""The player's console: the host's own page, after the installer ran on it, served on the
loopback interface with the simulated host's panels beside its form. The panels show the
exact odds while the player types, play a live run through the simulated host spin by spin,
and list the past runs. The page learns of each spin through server-sent events.

The server trusts nothing the page sends: every start and every odds request is checked by
check_form, the one set of rules the page's messages come from."""

import asyncio
import json
import pathlib
import re
import socket
import threading

from aiohttp import web

import Dravik
import sparkel
from simhost.clock import PacedClock
from simhost.game_rules import STAKE_GROWTH, TABLE_STREETS
from simhost.host import KeptRecords, RunStopped
from simhost.money import form_amount, to_cents
from simhost.stop_reason import first_stop, level_of_stake, next_level
from simhost.text_fields import refused_character

PAGE_FOLDER = pathlib.Path(__file__).with_name("console_page")

# The form's fields that the checks name, in the page's own words.
LABELS = {
    "casino": "Casino", "table": "Table", "currency": "Currency", "base_unit": "Base unit",
    "initial_balance": "Starting balance", "goal": "Profit goal", "max_loss": "Stop-loss",
    "option_menu_strategy": "Strategy", "option_menu_ST_varnel": "Street to leave open",
}
# The form's names, which go into the records and the e-mail.
NAMES = ("casino", "table", "currency")
# The form's amounts and the settings of varnel_odds' rules they keep.
AMOUNTS = {"base_unit": "base_unit", "initial_balance": "initial_balance", "goal": "goal",
           "max_loss": "max_loss"}
BUSY = "A run is playing: stop it, or wait for its end, before starting another."


def check_form(fields, settings, varnel_odds):
    """The form's fields (name -> text) checked as the plug-in needs them: (the run's
    settings, {}) or (None, {name: the sentence naming the field and what is wrong})."""
    if not isinstance(fields, dict):
        return None, {"form": "The form did not arrive as a set of fields."}
    text = {name: fields.get(name) for name in LABELS}
    errors = {}
    for name, label in LABELS.items():
        if not isinstance(text[name], str) or not text[name].strip():
            errors[name] = f"{label}: this field is empty."
    for name in NAMES:
        refused = name not in errors and refused_character(text[name])
        if refused:
            errors[name] = f"{LABELS[name]}: {refused} cannot be in this field."
    if "option_menu_strategy" not in errors and text["option_menu_strategy"] != "Varnel":
        errors["option_menu_strategy"] = "Strategy: the console plays Varnel only."
    street = text["option_menu_ST_varnel"]
    if "option_menu_ST_varnel" not in errors and not (
            re.fullmatch(r"[0-9]{1,2}", street) and 1 <= int(street) <= TABLE_STREETS):
        errors["option_menu_ST_varnel"] = (f"Street to leave open: choose a street from 1 to "
                                           f"{TABLE_STREETS}.")
    values = {}
    for name, setting in AMOUNTS.items():
        if name in errors:
            continue
        value = form_amount(text[name].strip())
        if value is None:
            errors[name] = f"{LABELS[name]}: {text[name]!r} is not a number."
            continue
        rule = varnel_odds.setting_refusal(setting, value)
        if rule is not None:
            errors[name] = f"{LABELS[name]} {rule}, got {text[name].strip()}."
            continue
        values[name] = value
    if "initial_balance" in values:
        try:
            to_cents(values["initial_balance"])  # the table keeps it
        except ValueError:
            errors["initial_balance"] = (f"Starting balance {text['initial_balance'].strip()} "
                                         f"is not a whole number of cents.")
    if "max_loss" in values and "initial_balance" in values and (
            values["max_loss"] > values["initial_balance"]):
        errors["max_loss"] = (f"Stop-loss {text['max_loss'].strip()} is above the starting "
                              f"balance {text['initial_balance'].strip()}: the table gives "
                              f"no credit.")
    if "base_unit" in values:
        try:
            made = settings.chips_make(values["base_unit"])
        except ValueError:
            made = False
        if not made:
            errors["base_unit"] = (f"Base unit {values['base_unit']} cannot be made from this "
                                   f"table's chips {', '.join(map(str, settings.chips))}.")
    if errors:
        return None, errors
    live_stats = fields.get("liveStats")
    return {**values, "casino": text["casino"].strip(), "table": text["table"].strip(),
            "currency": text["currency"].strip(), "street": int(street),
            "live_stats": live_stats is True or live_stats == "1"}, {}


def form_file_fields(run):
    """The settings form as the host saves it on Start: each field's values as a list."""
    form = {name: [str(run[name])] for name in ("casino", "table", "currency", "base_unit",
                                                "initial_balance", "goal", "max_loss")}
    form.update(option_menu_strategy=["Varnel"], option_menu_ST_varnel=[str(run["street"])])
    if run["live_stats"]:
        form["liveStats"] = ["1"]
    return form


def money(value):
    return f"{value:.2f}"


def percent(probability):
    return f"{100 * probability:.2f} %"


def profit_or_loss(expected_final_balance, initial_balance):
    difference = round(expected_final_balance - initial_balance, 2)
    if difference > 0:
        return f"profit {difference:.2f} per run"
    if difference < 0:
        return f"loss {-difference:.2f} per run"
    return "break even"


def odds_summary(run, settings, base_units, varnel_odds):
    """What the odds panel shows for the checked settings `run`, at this table's street
    limit: the three chances, the expected result and spins, the "what if" line of a growth
    one step faster, and the best base unit among `base_units`."""
    shared = (run["initial_balance"], run["goal"], run["max_loss"], settings.street_limit)
    try:
        odds = varnel_odds.odds(run["base_unit"], *shared)
    except ValueError as refusal:
        return {"refusal": str(refusal)}
    summary = {
        "p_goal": percent(odds.p_goal), "p_stop_loss": percent(odds.p_stop_loss),
        "p_table_limit": percent(odds.p_table_limit),
        "expected": profit_or_loss(odds.expected_final_balance, run["initial_balance"]),
        "expected_spins": f"about {odds.expected_spins:.0f} spins",
        "street_limit": money(settings.street_limit),
    }
    faster = STAKE_GROWTH + 1
    try:
        what_if = varnel_odds.odds(run["base_unit"], *shared, multiplier=faster)
    except ValueError as refusal:
        summary["what_if"] = f"x{faster}: none, {refusal}"
    else:
        result = profit_or_loss(what_if.expected_final_balance, run["initial_balance"])
        summary["what_if"] = (f"x{faster}: P(goal) {percent(what_if.p_goal)}, {result} "
                              f"(x{STAKE_GROWTH}: {summary['expected']})")
    try:
        best = varnel_odds.best_base_unit(base_units, *shared)
    except ValueError as refusal:
        summary["best_base_unit"] = f"none, {refusal}"
    else:
        summary["best_base_unit"] = (f"{best.base_unit} with P(goal) {percent(best.p_goal)} "
                                     f"among {', '.join(map(str, base_units))}")
    return summary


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
        self.kept = KeptRecords(self.host)
        self.thread = threading.Thread(target=self.play, name="live run", daemon=True)
        self.played = []  # (level, won) of each spin; level None when the stake is no level's
        self.account = to_cents(run["initial_balance"])
        self.street_unit = to_cents(run["base_unit"])

    def start(self):
        self.thread.start()

    def stop(self):
        self.host.stop_requested.set()
        self.interrupt.set()

    def on_result(self, bet):
        self.played.append((level_of_stake(bet.staked, self.street_unit), bool(bet.paid)))
        self.account += bet.paid - bet.staked
        self.publish({"type": "spin", "spin": len(self.played), "number": bet.number,
                      "stake": money(bet.staked / 100), "won": bool(bet.paid),
                      "balance": self.account / 100})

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
            self.publish({"type": "stopped", "spins": len(self.played),
                          "message": f"Stopped after {len(self.played)} spins: the run was "
                                     f"{self.kept.summary()}."})
            return
        except Exception as error:  # the plug-in's own failure, shown to the player
            sparkel.show_stopped("varnel")
            self.publish({"type": "failed", "spins": len(self.played),
                          "message": f"The plug-in stopped with {type(error).__name__}: "
                                     f"{error}. The run was {self.kept.summary()}."})
            return
        record = self.host.store.run(self.host.last_run_id)
        if any(level is None for level, _ in self.played):
            reason = "The levels of the stakes cannot be read from the table."
        else:
            _, sentence = first_stop(record["final_balance"], next_level(self.played),
                                     run["initial_balance"], run["goal"], run["max_loss"],
                                     run["base_unit"], settings.max_bets()[2])
            sentence = sentence or "none of its three conditions holds."
            reason = f"Stopped because {sentence}"
        sparkel.show_outcome("varnel", record["result"], reason)
        self.publish({"type": "finished", "outcome": record["result"], "reason": reason,
                      "spins": len(self.played), "final_balance": record["final_balance"],
                      "run_id": self.host.last_run_id, "returned": repr(returned)})


class Console:
    def __init__(self, Varnel, varnel_odds, settings, ui_folder, data_dir, to_addr,
                 host_version, clock_speed):
        self.Varnel = Varnel
        self.varnel_odds = varnel_odds
        self.settings = settings
        self.ui_folder = ui_folder
        self.data_dir = data_dir
        self.to_addr = to_addr
        self.host_version = host_version
        self.clock_speed = clock_speed
        # The host of the latest run; until the first, one with no player's money on it.
        self.host = Dravik.open_table(settings, balance=0)
        self.wheel = self.host.table.wheel  # turned by every run
        # The table's candidates, asked of the host itself: no run's operation.
        self.base_units = self.host.get_base_units(settings.casino, settings.table,
                                                   settings.currency)
        self.live_run = None
        self.interrupted_run = None  # what a run still playing when serving ended kept
        self.events = []  # of the current or last run, replayed to a page that connects
        self.listeners = set()
        self.loop = None

    # Events, from the worker thread to every connected page.

    def publish(self, event):
        self.loop.call_soon_threadsafe(self._deliver, event)

    def _deliver(self, event):
        if event["type"] == "started":
            self.events = []
        self.events.append(event)
        for queue in self.listeners:
            queue.put_nowait(event)

    def playing(self):
        return self.live_run is not None and self.live_run.thread.is_alive()

    # The routes.

    async def page(self, request):
        page = (self.ui_folder / "index.html").read_text(encoding="utf-8")
        panels = (PAGE_FOLDER / "panels.html").read_text(encoding="utf-8")
        page = page.replace("</head>", '    <link rel="stylesheet" href="console/console.css">\n'
                                       "    </head>", 1)
        page = page.replace("</body>", panels + '        <script src="console/console.js">'
                                                "</script>\n    </body>", 1)
        return web.Response(text=page, content_type="text/html")

    async def odds(self, request):
        fields = await self._fields(request)
        run, errors = check_form(fields, self.settings, self.varnel_odds)
        if errors:
            return web.json_response({"refusal": " ".join(errors.values()), "fields": errors})
        summary = await asyncio.get_running_loop().run_in_executor(
            None, odds_summary, run, self.settings, self.base_units, self.varnel_odds)
        return web.json_response(summary)

    async def start(self, request):
        fields = await self._fields(request)
        if self.playing():
            return web.json_response({"message": BUSY}, status=409)
        run, errors = check_form(fields, self.settings, self.varnel_odds)
        if errors:
            return web.json_response({"message": "The run did not start: mend the fields "
                                                 "named below.",
                                      "fields": errors}, status=400)
        folder = self.data_dir / "Halvorn_Roulette"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "form_data.txt").write_text(json.dumps(form_file_fields(run)))
        self.live_run = LiveRun(self, run, self.publish)
        self.live_run.start()
        return web.json_response({"message": "The run started."})

    async def stop(self, request):
        if not self.playing():
            return web.json_response({"message": "No run is playing."}, status=409)
        self.live_run.stop()
        return web.json_response({"message": "Stopping at the next host operation."})

    async def state(self, request):
        return web.json_response({"playing": self.playing(), "events": self.events,
                                  "host_operations": self.host.operations})

    async def runs(self, request):
        return web.json_response(await asyncio.get_running_loop().run_in_executor(
            None, self.host.store.recent_runs))

    async def event_stream(self, request):
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream",
                                               "Cache-Control": "no-cache"})
        await response.prepare(request)
        queue = asyncio.Queue()
        for event in self.events:
            queue.put_nowait(event)
        self.listeners.add(queue)
        try:
            while (event := await queue.get()) is not None:
                await response.write(f"data: {json.dumps(event)}\n\n".encode())
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        finally:
            self.listeners.discard(queue)
        return response

    @staticmethod
    async def _fields(request):
        try:
            return await request.json()
        except (ValueError, UnicodeDecodeError):
            return None

    def application(self):
        app = web.Application(client_max_size=64 * 1024)
        app.router.add_get("/", self.page)
        for name in ("styles.css", "scripts.js"):
            app.router.add_get(f"/{name}", self._file(self.ui_folder / name))
        for name in ("console.css", "console.js"):
            app.router.add_get(f"/console/{name}", self._file(PAGE_FOLDER / name))
        app.router.add_post("/api/odds", self.odds)
        app.router.add_post("/api/start", self.start)
        app.router.add_post("/api/stop", self.stop)
        app.router.add_get("/api/state", self.state)
        app.router.add_get("/api/runs", self.runs)
        app.router.add_get("/api/events", self.event_stream)
        return app

    @staticmethod
    def _file(path):
        async def serve(request):
            return web.FileResponse(path, headers={"Cache-Control": "no-cache"})
        return serve

    async def serve(self, port, ready):
        """Serves on 127.0.0.1:`port` (0: a free one) until cancelled; `ready(url)` is called
        once the console answers. A run still playing at the end is stopped, unsaved."""
        self.loop = asyncio.get_running_loop()
        runner = web.AppRunner(self.application(), handle_signals=False)
        await runner.setup()
        listening = socket.create_server(("127.0.0.1", port))
        try:
            site = web.SockSite(runner, listening, shutdown_timeout=1)
            await site.start()
            ready(f"http://127.0.0.1:{listening.getsockname()[1]}/")
            await asyncio.Event().wait()
        finally:
            if self.playing():
                self.live_run.stop()
                await self.loop.run_in_executor(None, self.live_run.thread.join)
                self.interrupted_run = self.live_run.kept.summary()
            for queue in self.listeners:
                queue.put_nowait(None)
            await runner.cleanup()
            listening.close()
