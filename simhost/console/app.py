"""The console's state, its request handlers and its server. A handler checks what it is
sent with the form's rules; the door has checked where it comes from before."""

import asyncio
import concurrent.futures
import json
import secrets
import socket

from aiohttp import web

from simhost.console.door import door
from simhost.console.form import FORM_BYTES, check_form, parse_form
from simhost.console.live_run import LiveRun, idle_host
from simhost.console.map_panel import map_summary
from simhost.console.odds_panel import odds_summary, too_many_steps
from simhost.console.odds_turns import OddsTurns
from simhost.console.past_runs import past_run, runs_csv
from simhost.console.routes import PAGE_FOLDER, PAGE_SCRIPTS, PAGE_STYLES, add_routes
from simhost.console.season_panel import SESSIONS_FIELD, check_sessions, season_summary

BUSY = "A run is playing: stop it, or wait for its end, before starting another."


class Console:
    def __init__(self, Varnel, varnel_odds, settings, ui_folder, data_dir, to_addr,
                 host_version, clock_speed):
        self.Varnel = Varnel
        self.varnel_odds = varnel_odds
        self.settings = settings
        self.ui_folder = ui_folder
        self.data_dir = data_dir  # stands for APPDATA
        self.to_addr = to_addr
        self.host_version = host_version
        self.clock_speed = clock_speed
        # The host of the latest run; until the first, one with no player's money on it.
        self.host = idle_host(settings)
        self.wheel = self.host.table.wheel  # turned by every run
        # The table's candidates, asked of the host itself: no run's operation.
        self.base_units = self.host.get_base_units(settings.casino, settings.table,
                                                   settings.currency)
        self.live_run = None
        self.interrupted_run = None  # what a run still playing when serving ended kept
        self.events = []  # of the current or last run, replayed to a page that connects
        self.listeners = set()
        self.loop = None
        self.token = secrets.token_urlsafe(32)
        self.port = None  # once listening
        self.odds_turns = OddsTurns()
        # Its own thread: the solves release the interpreter's lock, and all of them reuse
        # that one thread's memory.
        self.odds_solver = concurrent.futures.ThreadPoolExecutor(1, "odds solver")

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

    # The handlers.

    async def page(self, request):
        page = (self.ui_folder / "index.html").read_text(encoding="utf-8")
        panels = (PAGE_FOLDER / "panels.html").read_text(encoding="utf-8")
        styles = "".join(f'    <link rel="stylesheet" href="console/{name}">\n'
                         for name in PAGE_STYLES)
        scripts = "".join(f'        <script src="console/{name}"></script>\n'
                          for name in PAGE_SCRIPTS)
        page = page.replace("</head>", styles + "    </head>", 1)
        page = page.replace("</body>", panels + scripts + "    </body>", 1)
        return web.Response(text=page, content_type="text/html")

    async def odds(self, request):
        return await self._solve("odds", await self._fields(request), odds_summary,
                                 self.settings, self.base_units, self.varnel_odds)

    async def season(self, request):
        fields = await self._fields(request)
        sessions, refusal = check_sessions(fields)
        return await self._solve("season", fields, season_summary, sessions, self.settings,
                                 self.varnel_odds,
                                 refused={} if refusal is None else {SESSIONS_FIELD: refusal})

    async def odds_map(self, request):
        return await self._solve("map", await self._fields(request), map_summary,
                                 self.settings, self.varnel_odds)

    async def _solve(self, kind, fields, summary, *arguments, refused=None):
        """`summary(run, *arguments)` for the checked form `fields`, solved in the solver's
        thread at this kind's turn, within the bound of a solve as the player types; the
        panel's own fields that were `refused` (name -> sentence) are named with the form's."""
        run, errors = check_form(fields, self.settings, self.varnel_odds)
        if "form" not in errors:  # a body that is no form has no fields to name
            errors.update(refused or {})
        if errors:
            return web.json_response({"refusal": " ".join(errors.values()), "fields": errors})
        if refusal := too_many_steps(run, self.settings):
            return web.json_response({"refusal": refusal})
        if not await self.odds_turns.take(kind):
            return web.json_response({"superseded": True})
        work = self.loop.run_in_executor(self.odds_solver, summary, run, *arguments)
        # The turn passes when the solve ends, even if this request was given up before.
        work.add_done_callback(lambda _: self.odds_turns.pass_on())
        return web.json_response(await asyncio.shield(work))

    async def start(self, request):
        fields = await self._fields(request)
        if self.playing():
            return web.json_response({"message": BUSY}, status=409)
        run, errors = check_form(fields, self.settings, self.varnel_odds)
        if errors:
            return web.json_response({"message": "The run did not start: mend the fields "
                                                 "named below.",
                                      "fields": errors}, status=400)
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
        records = await asyncio.get_running_loop().run_in_executor(
            None, self.host.store.recent_runs)
        return web.json_response([past_run(record) for record in records])

    async def runs_csv(self, request):
        records = await asyncio.get_running_loop().run_in_executor(
            None, self.host.store.all_runs)
        return web.Response(body=runs_csv(records).encode("utf-8"),
                            headers={"Content-Type": "text/csv; charset=utf-8",
                                     "Content-Disposition":
                                         'attachment; filename="varnel-runs.csv"'})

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
        """What the JSON body holds, or None when it is too long, too deep or no JSON."""
        try:
            text = (await request.read()).decode("utf-8")
        except (web.HTTPRequestEntityTooLarge, UnicodeDecodeError):
            return None
        return parse_form(text)

    # The server.

    def application(self):
        app = web.Application(client_max_size=FORM_BYTES, middlewares=[door(self)])
        add_routes(app.router, self)
        return app

    async def serve(self, port, ready):
        """Serves on 127.0.0.1:`port` (0: a free one) until cancelled; `ready(url)` is called
        once the console answers. A run still playing at the end is stopped, unsaved."""
        self.loop = asyncio.get_running_loop()
        runner = web.AppRunner(self.application(), handle_signals=False)
        await runner.setup()
        listening = socket.create_server(("127.0.0.1", port))
        try:
            self.port = listening.getsockname()[1]
            site = web.SockSite(runner, listening, shutdown_timeout=1)
            await site.start()
            ready(f"http://127.0.0.1:{self.port}/?token={self.token}")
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
