"""One odds request solves at a time; of those that wait, only the newest keeps its place
(only the settings typed last matter)."""

import asyncio


class OddsTurns:
    def __init__(self):
        self.solving = False
        self.waiting = None  # the future of the one request waiting for its turn, if any

    async def take(self):
        """Waits for the solver: True once this request's turn comes, False when a newer
        request took its place in the wait."""
        if self.waiting is not None and not self.waiting.done():
            self.waiting.set_result(False)
        self.waiting = None
        if not self.solving:
            self.solving = True
            return True
        self.waiting = asyncio.get_running_loop().create_future()
        return await self.waiting

    def pass_on(self):
        """The solve of the request whose turn it was ended."""
        waiting, self.waiting = self.waiting, None
        if waiting is not None and not waiting.done():
            waiting.set_result(True)  # the solver stays taken, by the waiting request
        else:
            self.solving = False
