"""Recording stand-in for the host's statistics window module."""

from hoststubs import recorder


class Sparkel:
    def __init__(self, *args, **kwargs):
        recorder.record("Sparkel", args, kwargs)

    def update_graph(self, *args, **kwargs):
        return recorder.record("update_graph", args, kwargs)

    def keep_alive(self, *args, **kwargs):
        return recorder.record("keep_alive", args, kwargs)

    def run(self, *args, **kwargs):
        return recorder.record("run", args, kwargs)
