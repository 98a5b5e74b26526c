"""The host's run records: an SQLite database in its data folder, one row per run with its
balance history, the check of every spin's felt and the table's incidents."""

import contextlib
import datetime
import sqlite3

SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    date TEXT, casino TEXT, strategy TEXT, base_unit REAL, initial_balance REAL, goal REAL,
    final_balance REAL, result TEXT, duration TEXT,
    table_name TEXT, seed INTEGER, max_loss REAL, street INTEGER
);
CREATE TABLE IF NOT EXISTS balance_history (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    point INTEGER NOT NULL,
    spin, balance,
    PRIMARY KEY (run_id, point)
);
CREATE TABLE IF NOT EXISTS spins (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    spin INTEGER NOT NULL,
    round INTEGER, number INTEGER, felt_cents INTEGER, deducted_cents INTEGER,
    differences TEXT NOT NULL,
    PRIMARY KEY (run_id, spin)
);
CREATE TABLE IF NOT EXISTS incidents (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    round INTEGER, text TEXT NOT NULL
);
"""

# The columns of the host's own that came after the first databases: one made before gains
# them, empty for its old runs.
ADDED_COLUMNS = {"max_loss": "REAL", "street": "INTEGER"}

RECORD_COLUMNS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                  "final_balance", "result", "duration")


def _storable(value):
    """SQLite keeps numbers and text; any other host value is kept as its text."""
    if value is None or isinstance(value, (int, float, str)):
        return value
    return str(value)


class RunStore:
    def __init__(self, path):
        self.path = path
        with self._transaction() as connection:
            connection.executescript(SCHEMA)
            present = {row[1] for row in connection.execute("PRAGMA table_info(runs)")}
            for name, kind in ADDED_COLUMNS.items():
                if name not in present:
                    connection.execute(f"ALTER TABLE runs ADD COLUMN {name} {kind}")

    @contextlib.contextmanager
    def _transaction(self):
        """A connection whose work is committed together, or not at all, and then closed."""
        with contextlib.closing(sqlite3.connect(self.path)) as connection:
            with connection:
                yield connection

    def save_run(self, record, history, checks, incidents, table_name, seed, max_loss=None,
                 street=None):
        """Stores one run: the nine-item ``record`` of the plug-in, ``history`` as pairs of
        (spin, balance), and the stop-loss and street of the host's form (as its text, which
        the columns keep as a number where it reads as one); returns the run's id."""
        if len(record) != len(RECORD_COLUMNS):
            raise ValueError(f"a run record has {len(RECORD_COLUMNS)} items, not {len(record)}")
        saved_at = datetime.datetime.now().isoformat(timespec="seconds")
        with self._transaction() as connection:
            cursor = connection.execute(
                f"INSERT INTO runs (saved_at, {', '.join(RECORD_COLUMNS)}, table_name, seed, "
                f"max_loss, street) VALUES ({', '.join('?' * (len(RECORD_COLUMNS) + 5))})",
                (saved_at, *map(_storable, record), _storable(table_name), seed,
                 _storable(max_loss), _storable(street)))
            run_id = cursor.lastrowid
            connection.executemany(
                "INSERT INTO balance_history VALUES (?, ?, ?, ?)",
                [(run_id, point, _storable(spin), _storable(balance))
                 for point, (spin, balance) in enumerate(history)])
            connection.executemany(
                "INSERT INTO spins VALUES (?, ?, ?, ?, ?, ?, ?)",
                [(run_id, check.spin, check.round, check.number, check.felt,
                  check.deducted, "; ".join(check.differences)) for check in checks])
            connection.executemany(
                "INSERT INTO incidents VALUES (?, ?, ?)",
                [(run_id, round_index, text) for round_index, text in incidents])
        return run_id

    def run(self, run_id):
        """The stored row of one run, by column name."""
        with self._transaction() as connection:
            connection.row_factory = sqlite3.Row
            row = connection.execute("SELECT * FROM runs WHERE id = ?", (run_id,)).fetchone()
        if row is None:
            raise KeyError(f"no run {run_id} in {self.path}")
        return dict(row)

    def all_runs(self):
        """Every run, oldest first, by column name."""
        with self._transaction() as connection:
            connection.row_factory = sqlite3.Row
            rows = connection.execute("SELECT * FROM runs ORDER BY id").fetchall()
        return [dict(row) for row in rows]

    def recent_runs(self, count=20):
        """The latest ``count`` runs, newest first, by column name."""
        with self._transaction() as connection:
            connection.row_factory = sqlite3.Row
            rows = connection.execute("SELECT * FROM runs ORDER BY id DESC LIMIT ?",
                                      (count,)).fetchall()
        return [dict(row) for row in rows]
