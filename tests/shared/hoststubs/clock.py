"""A fake clock to bind as ``Varnel.time``: sleeping only advances it, and is logged."""

from hoststubs import recorder


class FakeClock:
    def __init__(self, start=1_700_000_000.0):
        self.now = start

    def time(self):
        return self.now

    def sleep(self, seconds):
        recorder.calls.append(("sleep", (seconds,), {}))
        self.now += seconds
