"""The console's door, a local notebook server's: only its own Host, only its own Origin,
and on the page and every /api request the token printed with its address; a request that
changes anything must also come as JSON."""

import hmac

from aiohttp import web

# The page's own header for the token (an EventSource, which sends no headers, gives it as
# the query's "token").
TOKEN_HEADER = "X-Console-Token"


def door(console):
    """The middleware that refuses, before any body is read, what does not come from the
    console's own page at its own address: DNS rebinding (another Host), other pages
    (another Origin; a state-changing request needs ours, and JSON, which no form can
    send), and anyone without the token."""

    @web.middleware
    async def check(request, handler):
        own_hosts = (f"127.0.0.1:{console.port}", f"localhost:{console.port}")
        own_origins = tuple(f"http://{host}" for host in own_hosts)
        origin = request.headers.get("Origin")
        if request.headers.get("Host") not in own_hosts:
            return web.Response(status=403, text=f"This console answers only at "
                                                 f"{' and '.join(own_hosts)}.")
        if origin is not None and origin not in own_origins:
            return web.Response(status=403, text="Pages of other sites cannot use this "
                                                 "console.")
        # A browser names where a request comes from even where it sends no Origin (an
        # image or a script of another page): the API serves the console's own page only.
        if request.path.startswith("/api/") and request.headers.get(
                "Sec-Fetch-Site", "same-origin") != "same-origin":
            return web.Response(status=403, text="Pages of other sites cannot use this "
                                                 "console.")
        if request.path == "/" or request.path.startswith("/api/"):
            given = request.headers.get(TOKEN_HEADER, request.query.get("token", ""))
            # Header bytes that are no UTF-8 arrive as surrogates.
            if not hmac.compare_digest(given.encode("utf-8", "surrogateescape"),
                                       console.token.encode()):
                return web.Response(status=403, text="Open the console at the address it "
                                                     "printed, with its token.")
        if request.method not in ("GET", "HEAD"):
            if origin is None:
                return web.Response(status=403, text="A request that changes the console "
                                                     "must say its Origin.")
            if request.content_type != "application/json":
                return web.Response(status=415, text="The console takes JSON only.")
        return await handler(request)

    return check
