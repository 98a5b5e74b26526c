"""The simulated host: a virtual roulette table behind our own ``Dravik`` and ``sparkel``.

``Dravik.py`` and ``sparkel.py`` are loaded as top-level modules under the host's names (this
folder goes on ``sys.path``); the package's other modules are their working parts.
"""
