"""One call interrupted by SIGALRM while another thread ticks: in `interrupted`, the signal
is due at a time, and bench/long_loops.py measures how soon Ctrl-C is taken and how long the
other thread waits; in `interrupted_by_other_thread`, the other thread sends the signal once
it has ticked inside the call, and the long loops' test sees both happen whatever the
machine's speed."""

import _thread
import gc
import itertools
import operator
import signal
import threading
import time

TICK = 0.005              # the ticking thread's sleep, the default switch interval
SIGNAL_DUE = 0.2          # seconds into the call


class Interrupt(BaseException):
    """What the host's handler raises: no `except Exception` on the way catches it."""


def interrupted(call):
    """Runs call() with the ticking thread and the signal: (the Interrupt the call raised, or
    None when it returned first; how late the handler ran after the signal; the ticking
    thread's gaps between two ticks, or a tick and the call's start or interrupt)."""
    ticks = []
    stop = threading.Event()
    handled = []

    def tick():
        while not stop.is_set():
            time.sleep(TICK)
            ticks.append(time.perf_counter())

    def on_alarm(signum, frame):
        handled.append(time.perf_counter())
        raise Interrupt

    previous = signal.signal(signal.SIGALRM, on_alarm)
    ticking = threading.Thread(target=tick)
    ticking.start()
    raised = None
    try:
        time.sleep(3 * TICK)
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, SIGNAL_DUE)
        try:
            call()
        except Interrupt as error:
            raised = error
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        stop.set()
        ticking.join()
    if raised is None:
        return None, None, []
    [handled_at] = handled
    inside = [start, *(at for at in ticks if start < at < handled_at), handled_at]
    gaps = [later - earlier for earlier, later in zip(inside, inside[1:])]
    return raised, handled_at - (start + SIGNAL_DUE), gaps


def interrupted_by_other_thread(call, ticks_before_signal=3):
    """Runs call() while another thread ticks; at its `ticks_before_signal`-th tick inside
    the call, that thread sends SIGALRM to the main thread, whose handler raises. Each tick
    takes the interpreter lock anew after a sleep, so the call must let other threads run
    for the signal to come at all. The Interrupt the call raised, or None when it returned
    first."""
    inside = threading.Event()
    stop = threading.Event()

    def tick():
        ticks = 0
        while not stop.is_set():
            time.sleep(TICK)
            if inside.is_set():
                ticks += 1
                if ticks == ticks_before_signal:
                    _thread.interrupt_main(signal.SIGALRM)

    def on_alarm(signum, frame):
        raise Interrupt

    # PyErr_CheckSignals runs a collection that is due before the handlers: the bytecode of
    # a finalizer or of a gc callback (hypothesis leaves one) would take the signal there,
    # and the collector drops what the handler raises. No collection runs by itself meanwhile.
    collecting = gc.isenabled()
    gc.disable()
    previous = signal.signal(signal.SIGALRM, on_alarm)
    ticking = threading.Thread(target=tick)
    ticking.start()
    try:
        # No bytecode between the two steps: no tick comes in before the call has begun.
        list(itertools.starmap(operator.call, [(inside.set,), (call,)]))
    except Interrupt as error:
        return error
    finally:
        stop.set()
        ticking.join()
        signal.signal(signal.SIGALRM, previous)
        if collecting:
            gc.enable()
    return None
