"""One solve at a time, for all the panels that solve (the odds, the season, the map); of the
requests of one kind that wait, only the newest keeps its place (only the settings typed
last matter), and the kinds waiting take their turns in the order they came."""

import asyncio


class OddsTurns:
    def __init__(self):
        self.solving = False
        self.waiting = {}  # kind -> the future of its one request waiting, oldest kind first

    async def take(self, kind="odds"):
        """Waits for the solver: True once this request's turn comes, False when a newer
        request of its kind took its place in the wait."""
        superseded = self.waiting.pop(kind, None)
        if superseded is not None and not superseded.done():
            superseded.set_result(False)
        if not self.solving:
            self.solving = True
            return True
        self.waiting[kind] = asyncio.get_running_loop().create_future()
        return await self.waiting[kind]

    def pass_on(self):
        """The solve of the request whose turn it was ended."""
        while self.waiting:
            kind = next(iter(self.waiting))
            waiting = self.waiting.pop(kind)
            if not waiting.done():
                waiting.set_result(True)  # the solver stays taken, by the waiting request
                return
        self.solving = False
