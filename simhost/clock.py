"""The table's clocks, module-like objects with ``time()`` and ``sleep()``.

The host binds one of them as ``Varnel.time``, so the live run's pauses and the table's
betting windows run on the same clock. The virtual one only moves when someone sleeps,
which lets a run of hundreds of spins finish in seconds.
"""

import time as _time


class VirtualClock:
    def __init__(self, start=None):
        self.now = _time.time() if start is None else start

    def time(self):
        return self.now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.now += seconds


class RealClock:
    """Plays in real time."""

    @staticmethod
    def time():
        return _time.time()

    @staticmethod
    def sleep(seconds):
        _time.sleep(seconds)


class PacedClock(VirtualClock):
    """Table time that passes ``speed`` times faster than the wall clock: each sleep also
    waits its share of real time, so a person can follow the table. ``interrupt``, a
    threading.Event, ends the wait at once when it is set."""

    def __init__(self, speed, interrupt, start=None):
        super().__init__(start)
        self.speed = speed
        self.interrupt = interrupt

    def sleep(self, seconds):
        super().sleep(seconds)
        self.interrupt.wait(seconds / self.speed)
