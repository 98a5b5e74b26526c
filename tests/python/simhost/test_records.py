"""What the simulated host keeps: its settings, the run database, the outbox, and the
statistics page that the sparkel window writes."""

import email
import email.policy
import html.parser
import os
import sqlite3
import xml.etree.ElementTree as ElementTree

import pytest

from simhost import files, outbox
from simhost.clock import VirtualClock
from simhost.host import Host
from simhost.settings import DEFAULTS_FILE, load_settings
from simhost import sparkel
from simhost.sparkel import Sparkel, page_path

ELEVEN = range(2, 13)
RECORD = ["22/12/2026", "Simulated Casino", "varnel", 0.1, 100, 5, 98.9, "Lost", "0:01:10"]
EMAIL_ARGUMENTS = ("Simulated Casino", "Roulette 1", "me@example.org", "Lost", "EUR", 0.1, 100,
                   98.9, 5, "0:01:10", "varnel")


def make_host(tmp_path, **overrides):
    settings = load_settings(**{**dict(seed=3, chips=(0.1, 1, 5), pre_start=0,
                                       screen_look=0), **overrides})
    return Host(settings, data_folder=tmp_path, clock=VirtualClock(1000.0), balance=100)


def play_spin(host, per_street_chip=0.1):
    assert host.can_I_bet("c", "t")
    host.click_at_base_unit("c", "t", "EUR", per_street_chip, 100, 100, "v")
    for street in ELEVEN:
        host.click_on_triple("c", "t", street)
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    number = host.result_check("c", "t", 1)
    host.clock.sleep(1)
    return number


def rows(path, query):
    with sqlite3.connect(path) as connection:
        return connection.execute(query).fetchall()


# Settings.

def test_the_defaults_file_is_complete_and_valid():
    settings = load_settings()
    assert settings.max_bets()[2] == settings.street_limit
    assert not settings.real_time and not settings.smtp_host
    assert DEFAULTS_FILE.name == "table.toml"


def test_a_config_file_and_overrides_go_over_the_defaults(tmp_path):
    config = tmp_path / "table.toml"
    config.write_text('[table]\nseed = 99\nchips = [1, 2]\n[limits]\nstreet = 50\n')
    settings = load_settings(config, street_limit=None, spin_time=3)
    assert (settings.seed, settings.chips, settings.street_limit, settings.spin_time) == \
        (99, (1, 2), 50, 3)
    assert settings.casino == load_settings().casino


@pytest.mark.parametrize("text, message", [
    ("[table]\ncolour = 'red'\n", r"unknown setting \[table\] colour"),
    ("seed = 3\n", "must be a \\[section\\]"),
    ("[timing]\nlast_call = 20\n", "last_call"),
    ("[table]\nchips = [1, 1]\n", "each once"),
    ("[table]\nchips = [0.005]\n", "whole number of cents"),
    ("[table]\nchips = [0]\n", "positive"),
    ("[limits]\nstreet = 0.05\n", "below the smallest chip"),
    ("[timing]\nspin = 0\n", "positive"),
    ("[timing]\npre_start = -1\n", "negative"),
])
def test_settings_that_do_not_make_a_table_are_refused(tmp_path, text, message):
    config = tmp_path / "bad.toml"
    config.write_text(text)
    with pytest.raises(ValueError, match=message):
        load_settings(config)


# The run database.

def test_save_data_keeps_the_run_its_history_and_the_felt_checks(tmp_path):
    host = make_host(tmp_path)
    numbers = [play_spin(host) for _ in range(2)]
    balances = [100]
    for number in numbers:     # 0.10 on streets 2 to 12, which hold 4 to 36
        balances.append(round(balances[-1] + (0.1 if number > 3 else -1.1), 2))
    host.save_balance([0, 1, 2])
    host.save_balance(balances)
    host.save_data(RECORD)
    database = tmp_path / "runs.sqlite3"
    (run,) = rows(database, "SELECT date, casino, strategy, base_unit, initial_balance, goal, "
                            "final_balance, result, duration, table_name, seed FROM runs")
    assert list(run) == RECORD + ["Roulette 1", 3]
    assert rows(database, "SELECT point, spin, balance FROM balance_history") == \
        [(0, 0, 100), (1, 1, balances[1]), (2, 2, balances[2])]
    checks = rows(database, "SELECT spin, number, felt_cents, deducted_cents, differences "
                            "FROM spins")
    assert checks == [(1, numbers[0], 110, 110, ""), (2, numbers[1], 110, 110, "")]
    assert host.store.run(host.last_run_id)["result"] == "Lost"


def test_a_felt_that_differs_from_the_deduction_is_stored_with_the_difference(tmp_path):
    host = make_host(tmp_path)
    assert host.can_I_bet("c", "t")
    host.click_at_base_unit("c", "t", "EUR", 1, 100, 100, "v")
    for street in ELEVEN:
        host.click_on_triple("c", "t", street)
    assert host.bet_time_closed("c", "t") and host.can_I_bet("c", "t")
    number = host.result_check("c", "t", 1)
    after = 100.1 if number > 3 else 98.9      # the plug-in counted a stake of 1.10
    host.save_balance([0, 1])
    host.save_balance([100, after])
    host.save_data(RECORD)
    (differences,) = rows(tmp_path / "runs.sqlite3", "SELECT differences FROM spins")[0]
    assert "the felt holds 11.00, the plug-in deducted 1.10" in differences
    assert [check.spin for check in host.felt_differences()] == [1]


def test_a_history_that_does_not_fit_the_bets_is_an_incident(tmp_path):
    host = make_host(tmp_path)
    play_spin(host)
    host.save_balance([0])
    host.save_balance([100])
    host.save_data(RECORD)
    assert rows(tmp_path / "runs.sqlite3", "SELECT round, text FROM incidents") == \
        [(None, "the balance history has 0 steps for 1 bets")]


def test_records_keep_any_host_value_as_text_and_refuse_a_short_record(tmp_path):
    host = make_host(tmp_path)
    host.save_data([RECORD[0], ("Casino", 7), *RECORD[2:]])
    assert rows(tmp_path / "runs.sqlite3", "SELECT casino FROM runs") == [("('Casino', 7)",)]
    with pytest.raises(ValueError, match="9 items"):
        host.save_data(RECORD[:8])



# The form saved on Start -> the stop-loss and street of the run's record.
FORMS = [
    ({"max_loss": ["200"], "option_menu_ST_varnel": ["7"]}, (200.0, 7)),
    ({"option_menu_ST_varnel": ["12"]}, (None, 12)),  # a form of the street alone
    ({"max_loss": ["lots"], "option_menu_ST_varnel": []}, ("lots", None)),  # kept as text
    (None, (None, None)),  # no form saved
]


@pytest.mark.parametrize("form, kept", FORMS)
def test_the_record_keeps_the_stop_loss_and_street_of_the_form_saved_on_start(tmp_path, form,
                                                                              kept):
    host = make_host(tmp_path)
    if form is not None:
        host.save_form(form)
        assert files.json.loads((tmp_path / files.FORM_FILE).read_text()) == form
    host.save_data(RECORD)
    assert rows(tmp_path / "runs.sqlite3", "SELECT max_loss, street FROM runs") == [kept]
    (run,) = host.store.all_runs()
    assert (run["max_loss"], run["street"]) == kept


def test_a_database_from_before_the_stop_loss_and_street_gains_them(tmp_path):
    database = tmp_path / "runs.sqlite3"
    with sqlite3.connect(database) as connection:  # the runs table as it first was
        connection.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, "
                           "date TEXT, casino TEXT, strategy TEXT, base_unit REAL, "
                           "initial_balance REAL, goal REAL, final_balance REAL, result TEXT, "
                           "duration TEXT, table_name TEXT, seed INTEGER)")
        connection.execute("INSERT INTO runs (saved_at, date) VALUES ('then', '01/12/2026')")
    connection.close()
    host = make_host(tmp_path)
    host.save_form({"max_loss": ["50"], "option_menu_ST_varnel": ["3"]})
    host.save_data(RECORD)
    assert [(run["date"], run["max_loss"], run["street"]) for run in host.store.all_runs()] \
        == [("01/12/2026", None, None), (RECORD[0], 50.0, 3)]
    make_host(tmp_path)  # opened again, it has them already
    assert len(host.store.all_runs()) == 2


# The outbox.

def read_mail(path):
    return email.message_from_bytes(path.read_bytes(), policy=email.policy.default)


def test_send_email_writes_an_rfc_5322_message(tmp_path):
    host = make_host(tmp_path)
    host.send_email(*EMAIL_ARGUMENTS, from_addr="reports@example.org")
    (path,) = (tmp_path / "outbox").iterdir()
    assert path == host.last_email and path.suffix == ".eml"
    raw = path.read_bytes()
    assert b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b"")
    message = read_mail(path)
    assert (message["From"], message["To"]) == ("reports@example.org", "me@example.org")
    assert message["Subject"] == "varnel run at Simulated Casino, Roulette 1: Lost"
    assert message["Date"].datetime is not None and message["Message-ID"]
    body = message.get_content()
    for line in ("Result: Lost", "Final balance: 98.9 EUR", "Duration: 0:01:10",
                 "Starting balance: 100 EUR", "Goal: 5 EUR", "Base unit: 0.1 EUR"):
        assert line in body.splitlines()


def test_send_email_needs_the_sender_by_keyword(tmp_path):
    host = make_host(tmp_path)
    with pytest.raises(TypeError):
        host.send_email(*EMAIL_ARGUMENTS, "reports@example.org")


class FakeSMTP:
    sent = []
    refuse = None

    def __init__(self, host, port, timeout):
        self.address = (host, port)

    def __enter__(self):
        if FakeSMTP.refuse:
            raise FakeSMTP.refuse
        return self

    def __exit__(self, *exc):
        return False

    def send_message(self, message):
        FakeSMTP.sent.append((self.address, message["To"]))


@pytest.mark.parametrize("refuse", [None, ConnectionRefusedError("connection refused")])
def test_a_configured_server_gets_the_mail_and_the_outbox_keeps_it(tmp_path, monkeypatch,
                                                                   capsys, refuse):
    monkeypatch.setattr(outbox.smtplib, "SMTP", FakeSMTP)
    monkeypatch.setattr(FakeSMTP, "sent", [])
    monkeypatch.setattr(FakeSMTP, "refuse", refuse)
    host = make_host(tmp_path, smtp_host="mail.example.org", smtp_port=2525)
    host.send_email(*EMAIL_ARGUMENTS, from_addr="reports@example.org")
    assert host.last_email.exists()
    if refuse is None:
        assert FakeSMTP.sent == [(("mail.example.org", 2525), "me@example.org")]
        assert capsys.readouterr().out == ""
    else:
        assert FakeSMTP.sent == []
        assert capsys.readouterr().out == (f"[host] The e-mail was not sent (connection refused);"
                                           f" it stays in {host.last_email}.\n")


def test_mails_of_one_second_get_their_own_files(tmp_path):
    host = make_host(tmp_path)
    for _ in range(3):
        host.send_email(*EMAIL_ARGUMENTS, from_addr="reports@example.org")
    assert len(list((tmp_path / "outbox").iterdir())) == 3


# Files.

def test_the_data_folder_is_under_appdata(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    assert files.host_data_folder() == tmp_path / "Halvorn_Roulette"
    assert (tmp_path / "Halvorn_Roulette").is_dir()
    monkeypatch.delenv("APPDATA")
    with pytest.raises(RuntimeError, match="APPDATA"):
        files.host_data_folder()


def test_an_interrupted_rewrite_leaves_the_old_file(tmp_path, monkeypatch):
    page = tmp_path / "page.html"
    files.write_atomically(page, "old")

    def fail(source, target):
        raise OSError("disk full")

    monkeypatch.setattr(files.os, "replace", fail)
    with pytest.raises(OSError, match="disk full"):
        files.write_atomically(page, "new")
    assert page.read_text() == "old"
    assert os.listdir(tmp_path) == ["page.html"]


def test_ctrl_c_right_after_the_rename_leaves_the_new_file_and_the_interrupt(tmp_path,
                                                                            monkeypatch):
    page = tmp_path / "page.html"
    files.write_atomically(page, "old")
    rename = os.replace

    def rename_then_interrupt(source, target):
        rename(source, target)
        raise KeyboardInterrupt

    monkeypatch.setattr(files.os, "replace", rename_then_interrupt)
    with pytest.raises(KeyboardInterrupt):
        files.write_atomically(page, "new")
    assert page.read_text() == "new"
    assert os.listdir(tmp_path) == ["page.html"]


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o002, 0o664), (0o077, 0o600)])
def test_a_rewritten_file_is_as_readable_as_the_umask_allows(tmp_path, umask, mode):
    page = tmp_path / "page.html"
    previous = os.umask(umask)
    try:
        files.write_atomically(page, "old")
        files.write_atomically(page, "new")
    finally:
        os.umask(previous)
    assert (page.read_text(), page.stat().st_mode & 0o777) == ("new", mode)
    assert os.listdir(tmp_path) == ["page.html"]


# The statistics page.

class PageReader(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__()
        self.points, self.refresh, self.facts, self._tag, self._term = [], False, {}, None, None
        self.feed(text)

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "circle" and attributes.get("class") == "point":
            self.points.append((attributes["data-spin"], attributes["data-balance"]))
        if tag == "meta" and attributes.get("http-equiv") == "refresh":
            self.refresh = True
        self._tag = tag

    def handle_data(self, data):
        if self._tag == "dt":
            self._term = data
        elif self._tag == "dd" and self._term:
            self.facts[self._term] = data
            self._term = None


def test_the_window_keeps_a_page_of_the_balance_over_the_spins(tmp_path, monkeypatch, capsys):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    window = Sparkel("Live Stats", "varnel", "assets/Dravik_logo.ico", 100)
    window.update_graph("varnel", [0], [100], 0)
    window.keep_alive()
    spins, balances = [0, 1, 2], [100, 98.9, 100.0]
    window.update_graph("varnel", spins, balances, 1.1)
    spins.append(3)
    balances.append(55.5)
    page = PageReader(page_path("varnel").read_text())
    assert page.points == [("0", "100.00"), ("1", "98.90"), ("2", "100.00")]
    assert page.refresh
    assert page.facts["Stake of the coming spin"] == "1.10"
    assert page.facts["Lowest"] == "98.90"

    window.update_graph("varnel", spins, balances, 0)
    window.run()
    path = page_path("varnel")
    assert capsys.readouterr().out == f"Live stats: {path}\n"
    page = PageReader(path.read_text())
    assert len(page.points) == 4 and not page.refresh
    assert page.facts["Balance"] == "55.50"
    assert sorted(os.listdir(path.parent)) == [path.name]


SVG = "{http://www.w3.org/2000/svg}"


def chart_of(path):
    text = path.read_text()
    return ElementTree.fromstring(text[text.index("<svg"):text.index("</svg>") + 6])


def test_the_page_draws_the_goal_and_stop_loss_lines_and_names_its_axes(tmp_path,
                                                                        monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    monkeypatch.setattr(sparkel, "_form_lines", dict(sparkel._form_lines))
    sparkel.show_form_lines(goal_line=120, stop_loss_line=80)
    window = Sparkel("Live Stats", "varnel", "assets/Dravik_logo.ico", 100)
    window.update_graph("varnel", [0, 1, 2], [100, 98.9, 100.0], 1.1)
    chart = chart_of(page_path("varnel"))
    across = {line.get("class"): line for line in chart.iter(SVG + "line")
              if line.get("data-balance")}
    assert {kind: line.get("data-balance") for kind, line in across.items()} == {
        "start": "100.00", "goal": "120.00", "stop-loss": "80.00"}
    heights = {kind: float(line.get("y1")) for kind, line in across.items()}
    assert heights["goal"] < heights["start"] < heights["stop-loss"]    # SVG y grows down
    (first_point, *_) = [c for c in chart.iter(SVG + "circle") if c.get("class") == "point"]
    assert float(first_point.get("cy")) == pytest.approx(heights["start"], abs=0.05)
    texts = [t.text for t in chart.iter(SVG + "text")]
    assert {"spin", "balance"} <= {t.text for t in chart.iter(SVG + "text")
                                   if t.get("class") == "axis-name"}
    assert {"starting balance 100.00", "goal 120.00", "stop-loss line 80.00"} <= set(texts)


def test_without_form_lines_the_page_draws_the_start_line_only(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    monkeypatch.setattr(sparkel, "_form_lines", {"goal_line": None, "stop_loss_line": None})
    window = Sparkel("Live Stats", "varnel", "assets/Dravik_logo.ico", 100)
    window.update_graph("varnel", [0], [100], 0)
    chart = chart_of(page_path("varnel"))
    assert [line.get("class") for line in chart.iter(SVG + "line")
            if line.get("data-balance")] == ["start"]
