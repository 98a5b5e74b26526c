"""The player's console: the host's own page, after the installer ran on it, served on the
loopback interface with the simulated host's panels beside its form. The panels show the
exact odds while the player types, play a live run through the simulated host spin by spin,
and list the past runs. The page learns of each spin through server-sent events.

One concern a file, as the application, its routes and its responses are kept apart:
- app.py: the console's state, its request handlers and its server;
- routes.py: which path goes to which handler or file;
- door.py: the Host, Origin and token checks every request passes first;
- form.py: the rules every form the page sends is checked by (no web library needed);
- odds_panel.py: what the odds panel shows, and when a solve is too large to wait for;
- odds_turns.py: one odds solve at a time, the newest request next;
- live_run.py: the run of the plug-in in its worker thread;
- page/: the panels' HTML, style and script, added to the host's page."""
