"""The console's paths: the host's page with the panels added, the files of both, and the
API the panels use."""

import pathlib

from aiohttp import web

PAGE_FOLDER = pathlib.Path(__file__).with_name("page")
# The panels' own files, in the order the page loads them.
PAGE_STYLES = ("console.css", "season.css")
PAGE_SCRIPTS = ("charts.js", "console.js", "season.js")


def add_routes(router, console):
    router.add_get("/", console.page)
    for name in ("styles.css", "scripts.js"):
        router.add_get(f"/{name}", served_file(console.ui_folder / name))
    for name in PAGE_STYLES + PAGE_SCRIPTS:
        router.add_get(f"/console/{name}", served_file(PAGE_FOLDER / name))
    router.add_post("/api/odds", console.odds)
    router.add_post("/api/season", console.season)
    router.add_post("/api/odds_map", console.odds_map)
    router.add_post("/api/start", console.start)
    router.add_post("/api/stop", console.stop)
    router.add_get("/api/state", console.state)
    router.add_get("/api/runs", console.runs)
    router.add_get("/api/runs.csv", console.runs_csv)
    router.add_get("/api/events", console.event_stream)


def served_file(path):
    async def serve(request):
        return web.FileResponse(path, headers={"Cache-Control": "no-cache"})
    return serve
