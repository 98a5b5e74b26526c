"""The demo command's program, run as a person runs it, on the freshly built modules."""

import fcntl
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

from conftest import BUILD_DIR, ROOT
from support import DEMO, TOOL, load_simhost_module, printed_path, run_demo

from simhost.settings import load_settings
from simhost.stop_reason import first_stop, next_level

import varnel_odds

SPIN_LINE = re.compile(r"^ +(\d+) +(\d+) +(\d+\.\d\d) +(\d+)  (win |loss) +(\d+\.\d\d)$")
OUTCOME_LINE = re.compile(r"^(Won|Lost|Table Limit|Tied) after (\d+) spins? in \d+:\d\d:\d\d "
                          r"of table time")


def skip_unless_built(demo):
    if demo.returncode and "NotImplementedError" in demo.stderr:
        pytest.skip("a callable the demo shows is not built yet")


@pytest.mark.heavy
def test_the_demo_installs_weighs_and_plays_one_run(tmp_path):
    demo = run_demo(tmp_path)
    skip_unless_built(demo)
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    headings = [line for line in lines if line.startswith("== ")]
    assert headings == ["== Installing the strategy into a copy of the sample host UI ==",
                        "== Chances of reaching the goal ==", "== One live run ==",
                        "== Outcome =="]
    assert '  +                                             <option value="Varnel">Varnel</option>' \
        in lines
    assert "  + toggleVarnelOptions();" in lines
    assert any(re.fullmatch(r"  estimate, Varnel_Percentage \(10000 runs\): +\d+\.\d\d %", line)
               for line in lines)
    exact = json.loads(subprocess.run(
        [TOOL, "--balance", "500", "--goal", "20", "--stop-loss", "200", "--base-unit", "0.1",
         "--base-unit", "1", "--json"], capture_output=True, text=True, check=True).stdout)
    chosen, best = exact["candidates"]
    assert f"  exact, varnel_odds:                        {100 * chosen['p_goal']:.2f} %  " \
           f"expected loss {500 - chosen['expected_final_balance']:.2f} per run, " \
           f"about {chosen['expected_spins']:.0f} spins" in lines
    assert "  exact, varnel_odds:                        72.30 %  expected loss 23.49 per run, " \
           "about 246 spins" in lines
    twelvefold = varnel_odds.odds(0.1, 500, 20, 200, multiplier=12)
    assert f"  what if the stakes grew x12, not x11:      {100 * twelvefold.p_goal:.2f} %  " \
           f"expected loss {500 - twelvefold.expected_final_balance:.2f} per run " \
           f"(x11: loss {500 - chosen['expected_final_balance']:.2f})" in lines
    assert "  what if the stakes grew x12, not x11:      77.66 %  expected loss 20.92 per run " \
           "(x11: loss 23.49)" in lines
    assert f"  exact, varnel_odds:                 1 with {100 * best['p_goal']:.2f} %  " \
           f"expected loss {500 - best['expected_final_balance']:.2f} per run" in lines

    spins = [SPIN_LINE.match(line) for line in lines if SPIN_LINE.match(line)]
    assert [int(spin[1]) for spin in spins] == list(range(1, len(spins) + 1))
    for spin in spins:      # base unit 0.1: the stake at level k is 0.1 x 11^k
        assert float(spin[3]) == round(0.1 * 11 ** int(spin[2]), 2)
    (outcome,) = [OUTCOME_LINE.match(line) for line in lines if OUTCOME_LINE.match(line)]
    assert int(outcome[2]) == len(spins)
    (outcome_line,) = [line for line in lines if OUTCOME_LINE.match(line)]
    assert lines[lines.index(outcome_line) + 1] == "Stopped because the goal 520.00 was reached."
    assert f"Balance: 500.00 -> {spins[-1][6]} (goal 520.00, stop-loss line 300.00)." in lines
    assert (f"Felt check: each of the {len(spins)} bets held exactly the stake deducted, "
            f"one eleventh on each covered street.") in lines

    database = printed_path(lines, "Database:")
    with sqlite3.connect(database) as connection:
        assert connection.execute("SELECT result FROM runs").fetchall() == [(outcome[1],)]
    assert printed_path(lines, "E-mail:").read_text().count(f"Result: {outcome[1]}") == 1
    chart = printed_path(lines, "Chart:")
    assert chart.read_text().count('class="point"') == len(spins) + 1
    umask = os.umask(0)
    os.umask(umask)
    assert chart.stat().st_mode & 0o777 == 0o666 & ~umask    # as readable as any host file
    assert database.parent == tmp_path / "Halvorn_Roulette"


@pytest.mark.heavy
def test_the_demo_plays_on_when_the_exact_odds_cannot_be_had(tmp_path):
    build = tmp_path / "build"
    (build / "modules").mkdir(parents=True)
    for module in (BUILD_DIR / "modules").glob("*"):
        if not module.name.startswith("varnel_odds."):
            (build / "modules" / module.name).symlink_to(module)
    demo = run_demo(tmp_path / "data", "--goal", "1", build_dir=build)
    skip_unless_built(demo)
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    assert f"  exact odds: none, varnel_odds is not built in {build / 'modules'}" in lines
    assert not any(line.startswith(("  exact, varnel_odds", "  what if")) for line in lines)
    assert any(OUTCOME_LINE.match(line) for line in lines)


@pytest.mark.heavy
def test_the_demo_says_why_the_odds_of_its_base_unit_cannot_be_computed(tmp_path):
    # About 2 000 020 / 0.1 level-1 balances: more than the solver models. The table's larger
    # candidates span fewer.
    demo = run_demo(tmp_path, "--balance", "2000000", "--stop-loss", "2000000")
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    reason = re.compile(r"none, the goal and the stop-loss span 200001\d\d steps of 0\.1; the "
                        r"exact solver models at most 10000000$")
    refused = [line.split(":")[0].strip() for line in lines if reason.search(line)]
    assert refused == ["exact, varnel_odds", "exact at this table's street limit 300",
                       "what if the stakes grew x12, not x11"]
    assert any(line.startswith("  exact, varnel_odds:                 5 with ") for line in lines)
    assert any(OUTCOME_LINE.match(line) for line in lines)


@pytest.mark.parametrize("options, message", [
    (["--street", "13"], "invalid choice: 13"),
    (["--base-unit", "0.15"], "--base-unit 0.15 cannot be made from the chips"),
    (["--base-unit", "0.001"], "--base-unit: 0.001 is not a whole number of cents"),
    (["--base-unit", "0"], "--base-unit must be more than 0, got '0'"),
    (["--table-limit", "0.01"], "the street limit is below the smallest chip"),
    (["--balance", "lots"], "--balance takes a number, got 'lots'"),
    (["--balance", "inf"], "--balance must be a finite number, got 'inf'"),
    (["--goal", "-0.5"], "--goal must be 0 or more, got '-0.5'"),
    (["--stop-loss", "-200"], "--stop-loss must be 0 or more, got '-200'"),
    # No play on credit: the stop-loss line cannot be below 0.
    (["--balance", "10", "--stop-loss", "200"],
     "--stop-loss 200 is above --balance 10: the table gives no credit"),
    (["--balance", "199.99"], "--stop-loss 200 is above --balance 199.99"),
    (["--balance", "500.005"], "--balance: 500.005 is not a whole number of cents"),
    (["--to", "me@example.org\r\nBcc: them@example.org"],
     "--to cannot hold U+000D (a control character), got 'me@example.org\\r\\nBcc: "
     "them@example.org'"),
    (["--to", "me\u202e@example.org"], "--to cannot hold U+202E (a format character)"),
    (["--config", "missing.toml"], "scripts/demo: error: cannot read missing.toml: No such file"),
    (["--data-dir", "/proc/nope"],
     "--data-dir /proc/nope cannot be a folder of the demo's: No such file or directory"),
    (["--data-dir", "/etc/hostname"], "--data-dir /etc/hostname cannot be a folder of the demo's"),
])
def test_the_demo_refuses_settings_it_cannot_play(tmp_path, options, message):
    demo = run_demo(tmp_path, *options)
    assert demo.returncode == 2
    assert demo.stderr.startswith("usage: scripts/demo ")    # named as a person runs it
    assert message in demo.stderr and demo.stdout == ""
    assert "Traceback" not in demo.stderr


@pytest.mark.parametrize("config, message", [
    ('[limits]\nstreet = "lots"\n', '[limits] street must be a number, got \'lots\''),
    ("[limits]\nstreet = true\n", "[limits] street must be a number, got True"),
    ("[timing]\nspin = nan\n", "[timing] spin must be a number, got nan"),
    ("[timing]\nbetting_window = inf\n", "[timing] betting_window must be a number, got inf"),
    ('[table]\nchips = [0.5, "1"]\n', "[table] chips must be a list of numbers"),
    ("[table]\nchips = 5\n", "[table] chips must be a list of numbers, got 5"),
    ("[table]\nseed = 1.5\n", "[table] seed must be a whole number, got 1.5"),
    ("[mail]\nsmtp_port = \"25\"\n", "[mail] smtp_port must be a whole number, got '25'"),
    ("[timing]\nreal_time = 1\n", "[timing] real_time must be true or false, got 1"),
    ("[table]\ncasino = 7\n", "[table] casino must be a text in quotes, got 7"),
    ('[table]\ncasino = "Evil\\r\\nBcc: x"\n',
     "[table] casino cannot hold U+000D (a control character), got 'Evil\\r\\nBcc: x'"),
    ('[table]\nname = "Roulette\\u2028one"\n',
     "[table] name cannot hold U+2028 (a line separator)"),
    ("[limits]\nstreet = 0\n", "the street limit is below the smallest chip"),
    ("[limits\n", "Expected ']'"),
])
def test_the_demo_refuses_a_config_value_of_the_wrong_kind(tmp_path, config, message):
    path = tmp_path / "table.toml"
    path.write_text(config)
    demo = run_demo(tmp_path, "--config", path)
    assert demo.returncode == 2
    assert message in demo.stderr and demo.stdout == ""
    if "[" in message or "Expected" in message:     # what the file itself gets wrong
        assert f"error: {path}: " in demo.stderr
    assert "Traceback" not in demo.stderr


# (final balance, level of the next spin, initial balance, goal, stop-loss, base unit,
# table limit) -> the reason the live run gives for stopping
STOP_REASONS = [
    ((520, 1, 500, 20, 200, 0.1, 300), "the goal 520.00 was reached."),
    ((520.5, 1, 500, 20, 200, 0.1, 300), "the goal 520.00 was reached."),
    ((395.5, 4, 500, 100, 300, 0.1, 300),
     "the next stake 1464.10 would take the balance 395.50 below the stop-loss line 200.00."),
    ((500, 1, 500, 20, 1, 0.1, 300),       # the first stake does not fit: the run is Tied
     "the next stake 1.10 would take the balance 500.00 below the stop-loss line 499.00."),
    ((301.1, 1, 500, 20, 200, 0.1, 300), None),  # the stake fits exactly: it plays on
    # 1000.1 - 200.2 is 799.9000000000001, so the stake 200.2 no longer fits
    ((1000.1, 1, 1000.1, 5, 200.2, 1000.1 - 981.9, 300),
     "the next stake 200.20 would take the balance 1000.10 below the stop-loss line "
     "799.9000000000001."),
    ((500, 1, 500, 20, 200, 1, 0.5), "the next per-street stake 1.00 is above the table limit 0.50."),
    ((480, 3, 500, 20, 200, 0.1, 10), "the next per-street stake 12.10 is above the table limit 10.00."),
    # 121 * 0.1 is 12.100000000000001, above a limit of 12.1
    ((480, 3, 500, 20, 200, 0.1, 12.1),
     "the next per-street stake 12.100000000000001 is above the table limit 12.1."),
    ((480, 3, 500, 20, 200, 0.1, 12.11), None),
    ((510, 2, 500, 20, 1000, 1, 11), None),   # the limit met exactly still allows the stake
]


@pytest.mark.parametrize("state, reason", STOP_REASONS, ids=[str(s) for s, _ in STOP_REASONS])
def test_the_stop_reason_is_the_first_stop_condition_that_holds(state, reason):
    assert first_stop(*state)[1] == reason


@pytest.mark.parametrize("spins, level", [
    ([], 1),
    ([(1, True)], 1),
    ([(1, False)], 2),
    ([(1, False), (2, False), (3, False)], 4),
    ([(1, False), (2, True)], 1),
])
def test_the_next_level_follows_the_last_spin(spins, level):
    assert next_level(spins) == level


ONE_BET = ("Felt check: the one bet held exactly the stake deducted, one eleventh on each "
           "covered street.")
NO_BET = "Felt check: no bet was placed."


# `then`: the lines right after the reason; `felt`: the felt check's line, where it matters.
@pytest.mark.heavy
@pytest.mark.parametrize("options, outcome, reason, then, felt", [
    ([], "Won", "the goal 520.00 was reached.", [], None),
    (["--goal", "100", "--stop-loss", "300", "--seed", "3"], "Lost",
     "the next stake 1464.10 would take the balance 395.50 below the stop-loss line 200.00.",
     [], None),
    # The first stake passes the stop-loss line: no bet, and the plug-in's word is not Lost.
    (["--stop-loss", "1"], "Tied after 0 spins",
     "the next stake 1.10 would take the balance 500.00 below the stop-loss line 499.00.",
     ["The plug-in names it 'Tied', not 'Lost', as the balance is where it started."], NO_BET),
    # Both stops hold at the start; the plug-in names the table limit.
    (["--base-unit", "1000"], "Table Limit after 0 spins",
     "the next stake 11000.00 would take the balance 500.00 below the stop-loss line 300.00.",
     ["The plug-in names it 'Table Limit', not 'Lost', as the balance is where it started."],
     NO_BET),
    (["--table-limit", "1"], "Table Limit after 1 spin",
     "the next per-street stake 1.10 is above the table limit 1.00.",
     ["Balance: 500.00 -> 498.90 (goal 520.00, stop-loss line 300.00)."], ONE_BET),
    (["--base-unit", "1", "--table-limit", "0.5"], "Table Limit",
     "the next per-street stake 1.00 is above the table limit 0.50.", [], None),
])
def test_the_demo_says_why_the_run_stopped(tmp_path, options, outcome, reason, then, felt):
    demo = run_demo(tmp_path, *options)
    skip_unless_built(demo)
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    (outcome_line,) = [line for line in lines if OUTCOME_LINE.match(line)]
    assert outcome_line.startswith(outcome + " ")
    start = lines.index(outcome_line)
    assert lines[start + 1:start + 2 + len(then)] == [f"Stopped because {reason}", *then]
    assert felt is None or felt in lines


@pytest.mark.heavy
def test_the_exact_best_base_unit_gets_the_search_s_score(tmp_path):
    # For a goal of 0.05 every candidate is larger than the goal: the search scores each 0, the
    # estimate and the exact line alike, and the exact line says what its P(goal) is.
    demo = run_demo(tmp_path, "--goal", "0.05", "--table-limit", "1")
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    assert "  estimate, Varnel_Optimal_Base_Unit: 0.1 with 0.00 %" in lines
    odds = varnel_odds.odds(0.1, 500, 0.05, 200)
    assert odds.p_goal > 0.99
    assert (f"  exact, varnel_odds:                 0.1 with 0.00 %  expected loss "
            f"{500 - odds.expected_final_balance:.2f} per run (scored 0 as larger than the "
            f"goal, the balance or the stop-loss; P(goal) {100 * odds.p_goal:.2f} %)") in lines
    # The chances line up whatever the width of the street limit.
    chances = [line for line in lines
               if line.startswith(("  estimate, Varnel_Percentage", "  exact, varnel_odds:" + " " * 20,
                                   "  exact at this table's street limit 1:", "  what if"))]
    assert len(chances) == 4
    assert len({line.index(" %") for line in chances}) == 1, chances


@pytest.mark.heavy
@pytest.mark.skipif(os.name == "nt", reason="sends SIGINT, which Windows has not")
def test_ctrl_c_in_a_real_time_run_ends_with_a_summary(tmp_path):
    config = tmp_path / "quick.toml"
    config.write_text("[timing]\npre_start = 0\nbetting_window = 3\nspin = 0.2\n"
                      "last_call = 0.1\nscreen_look = 0.01\n")
    # A process started in the background may inherit an ignored SIGINT; the demo gets the
    # default, as in a terminal.
    demo = subprocess.Popen([sys.executable, str(DEMO), "--build-dir", str(BUILD_DIR),
                             "--data-dir", str(tmp_path), "--real-time", "--config", str(config)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        seen = []
        for line in demo.stdout:
            seen.append(line.rstrip("\n"))
            if SPIN_LINE.match(seen[-1]):
                break
        demo.send_signal(signal.SIGINT)
        rest, errors = demo.communicate(timeout=60)
    finally:
        demo.kill()
    spin = SPIN_LINE.match(seen[-1])
    assert spin, seen
    assert demo.returncode == 130 and errors == ""
    played = "1 spin" if spin[1] == "1" else f"{spin[1]} spins"
    assert rest.splitlines()[-1] == (
        f"Interrupted: {played} played; the table's account stands at {spin[6]} "
        f"(started at 500.00); the run was not saved.")
    database = tmp_path / "Halvorn_Roulette" / "runs.sqlite3"
    if database.exists():
        with sqlite3.connect(database) as connection:
            assert connection.execute("SELECT count(*) FROM runs").fetchone() == (0,)


def demo_process(data_dir, stdout=subprocess.PIPE, interpreter_options=()):
    """The demo's own process (what scripts/demo runs after the build), SIGINT at its
    default as in a terminal."""
    return subprocess.Popen([sys.executable, *interpreter_options, str(DEMO), "--build-dir",
                             str(BUILD_DIR), "--data-dir", str(data_dir)],
                            stdout=stdout, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


PAGE = 4096
# The demo's output is some 16 KB; the last moment below is 10 KB into it, a page ahead of
# the last read still short of the end. 0: during the imports.
LINES_BEFORE_CTRL_C = [0, 1, 30, 50, 60, 62, 100, 200]
# With -X importtime the interpreter says each import as it ends: this one comes after the
# demo has put its own handler in place, with most imports still to come.
IMPORTED_AFTER_THE_HANDLER = "| difflib"


def page_sized_pipe():
    """(read end, write end) of a pipe that holds one page: a demo writing its output into it
    stays at most a page ahead of what the test has read, so it cannot end before the test's
    Ctrl-C, however fast the machine."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PAGE)
    return read_end, write_end


@pytest.mark.heavy
@pytest.mark.skipif(not hasattr(fcntl, "F_SETPIPE_SZ"), reason="sizes a pipe as Linux does")
@pytest.mark.parametrize("lines", LINES_BEFORE_CTRL_C)
def test_ctrl_c_at_any_moment_ends_with_one_line_and_130(tmp_path, lines):
    """From the imports at start-up (the demo's handler in place: before it, a Ctrl-C is the
    interpreter's own) to the live run: the press comes once the test has read `lines` lines
    of the output, or during the imports, while the demo runs at most a page further."""
    read_end, write_end = page_sized_pipe()
    during_the_imports = lines == 0
    demo = demo_process(tmp_path, stdout=write_end,
                        interpreter_options=("-X", "importtime") if during_the_imports else ())
    os.close(write_end)
    with os.fdopen(read_end) as output:
        try:
            said = []
            while during_the_imports and not (said and IMPORTED_AFTER_THE_HANDLER in said[-1]):
                said.append(demo.stderr.readline())
                assert said[-1], "the demo ended during its imports"
            seen = [output.readline() for _ in range(lines)]
            demo.send_signal(signal.SIGINT)
            seen.append(output.read())
            said.append(demo.stderr.read())
            demo.wait(timeout=120)
        finally:
            demo.kill()
    text = "".join(seen)
    errors = [line for line in "".join(said).splitlines() if not line.startswith("import time:")]
    assert (demo.returncode, errors) == (130, []), (lines, text[-500:])
    interrupted = [line for line in text.splitlines() if line.startswith("Interrupted")]
    assert len(interrupted) == 1, text[-500:]


@pytest.fixture
def demo_here(varnel, tmp_path, monkeypatch):
    """The demo's program in this process, on simhost's own Dravik and sparkel, with the
    test's SIGINT handler put back afterwards: (the module, Varnel, its parsed options)."""
    monkeypatch.setattr(sys, "path", list(sys.path))  # the demo puts simhost/ in front
    from simhost import demo

    Dravik, sparkel = load_simhost_module("Dravik"), load_simhost_module("sparkel")
    monkeypatch.setattr(demo, "Dravik", Dravik)
    monkeypatch.setattr(demo, "sparkel", sparkel)
    varnel.Dravik, varnel.sparkel = Dravik, sparkel  # the fixture puts them back
    monkeypatch.setenv("APPDATA", str(tmp_path))
    parser = demo.make_parser()
    arguments = parser.parse_args(["--goal", "0.1", "--data-dir", str(tmp_path)])
    demo.ruled_amounts(parser, arguments)
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield demo, varnel, arguments
    signal.signal(signal.SIGINT, handler)


def ctrl_c_after(operation):
    """`operation` done, then Ctrl-C, as a person pressing it at that moment."""
    def pressed(*args, **kwargs):
        result = operation(*args, **kwargs)
        signal.raise_signal(signal.SIGINT)
        return result
    return pressed


def ctrl_c_before(operation):
    def pressed(*args, **kwargs):
        signal.raise_signal(signal.SIGINT)
        return operation(*args, **kwargs)
    return pressed


# Where Ctrl-C lands -> the runs saved, the e-mails written, how the demo's line ends.
CTRL_C_MOMENTS = {
    "as the record is being saved": (lambda host: setattr(
        host.store, "save_run", ctrl_c_before(host.store.save_run)), 0, 0, "not saved."),
    "once the record is saved": (lambda host: setattr(
        host.store, "save_run", ctrl_c_after(host.store.save_run)), 1, 0,
        "saved as run 1, but its e-mail was not written."),
    "once the e-mail is written": (lambda host: setattr(
        host.outbox, "post", ctrl_c_after(host.outbox.post)), 1, 1,
        "saved as run 1, and its e-mail written."),
    "during the report": (lambda host: setattr(
        host, "felt_differences", ctrl_c_before(host.felt_differences)), 1, 1,
        "saved as run 1, and its e-mail written."),
}


@pytest.mark.skipif(os.name == "nt", reason="raises SIGINT, which Windows has not")
@pytest.mark.parametrize("moment", CTRL_C_MOMENTS)
def test_ctrl_c_after_the_last_spin_says_what_was_kept(demo_here, capsys, moment):
    demo, varnel, arguments = demo_here
    place_the_press, saved, emails, line_end = CTRL_C_MOMENTS[moment]
    open_table = demo.Dravik.open_table

    def opened(*args, **kwargs):
        host = open_table(*args, **kwargs)
        place_the_press(host)
        return host

    demo.Dravik.open_table = opened  # a module of this test's own
    with pytest.raises(SystemExit) as exit:
        demo.play(varnel, load_settings(), arguments)
    assert exit.value.code == 130
    (line,) = [line for line in capsys.readouterr().out.splitlines()
               if line.startswith("Interrupted")]
    assert line.endswith(f"; the run was {line_end}")
    folder = arguments.data_dir / "Halvorn_Roulette"
    with sqlite3.connect(folder / "runs.sqlite3") as connection:
        assert connection.execute("SELECT count(*) FROM runs").fetchone() == (saved,)
    assert len(list((folder / "outbox").glob("*.eml"))) == emails


def demo_script(build_dir, *options, stdout=subprocess.PIPE):
    """bash scripts/demo as a terminal runs it: in a process group of its own, which Ctrl-C
    signals as a whole, with SIGINT at its default (a suite started in the background
    inherits it ignored, and bash cannot trap a signal ignored at its start)."""
    return subprocess.Popen(["bash", str(ROOT / "scripts" / "demo"), "--build-dir",
                             str(build_dir), *options],
                            stdout=stdout, stderr=subprocess.PIPE, text=True,
                            start_new_session=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


@pytest.mark.heavy
@pytest.mark.skipif(os.name == "nt", reason="sends SIGINT, which Windows has not")
@pytest.mark.parametrize("delay", [0.3, 1.0, 2.5])
def test_ctrl_c_while_the_script_builds_ends_with_one_line_and_130(tmp_path, delay):
    demo = demo_script(tmp_path / "fresh_build", "--data-dir", str(tmp_path / "data"))
    try:
        time.sleep(delay)
        os.killpg(demo.pid, signal.SIGINT)
        output, errors = demo.communicate(timeout=60)
    finally:
        if demo.poll() is None:
            os.killpg(demo.pid, signal.SIGKILL)
    assert demo.returncode == 130, (output, errors)
    assert output.splitlines()[-1] == "Interrupted before the live run began."
    assert "Traceback" not in errors and "KeyboardInterrupt" not in errors, errors


# A goal or a stop-loss of 0 plays: the run ends before its first spin.
@pytest.mark.parametrize("option, outcome", [("--goal", "Won"), ("--stop-loss", "Tied")])
def test_a_goal_or_stop_loss_of_0_ends_the_run_at_once(tmp_path, option, outcome):
    demo = run_demo(tmp_path, option, "0")
    assert demo.returncode == 0, demo.stderr
    (line,) = [line for line in demo.stdout.splitlines() if OUTCOME_LINE.match(line)]
    assert line.startswith(f"{outcome} after 0 spins in ")
    assert "Felt check: no bet was placed." in demo.stdout.splitlines()


@pytest.mark.parametrize("options, refusal", [
    (["--balance", "0"], "--balance must be more than 0, got '0'"),
    (["--data-dir", "/proc/nope"], "--data-dir /proc/nope cannot be a folder of the demo's: "
                                   "No such file or directory"),
    (["--base-unit", "0.15"], "--base-unit 0.15 cannot be made from the chips 0.1, 0.5, 1, 5, "
                              "25, 100, 500"),
    (["--balance", "10", "--stop-loss", "200", "--base-unit", "1", "--goal", "20"],
     "--stop-loss 200 is above --balance 10: the table gives no credit"),
])
def test_the_script_refuses_bad_options_before_it_builds(options, refusal):
    """With the modules built, as after a first demo: the rules apply before the build."""
    demo = demo_script(BUILD_DIR, *options)
    output, errors = demo.communicate(timeout=60)
    assert (demo.returncode, output) == (2, "")
    assert errors.splitlines()[-1] == f"scripts/demo: error: {refusal}"
    assert "Building" not in errors


@pytest.fixture(scope="module")
def script_length(tmp_path_factory):
    """How long the whole script takes here with the modules built: the quicker of two runs."""
    lengths = []
    for _ in range(2):
        began = time.perf_counter()
        demo = demo_script(BUILD_DIR, "--data-dir", str(tmp_path_factory.mktemp("script")))
        demo.communicate(timeout=300)
        assert demo.returncode == 0
        lengths.append(time.perf_counter() - began)
    return min(lengths)


@pytest.mark.heavy
@pytest.mark.skipif(os.name == "nt", reason="sends SIGINT, which Windows has not")
@pytest.mark.parametrize("share", [0.02, 0.05, 0.1, 0.2, 0.3, 0.45, 0.6])
def test_ctrl_c_as_a_person_presses_it_in_the_script(tmp_path, script_length, share):
    """From the script's first moment, with the modules built: the options' check, the build,
    the demo's start-up and its run, the moments shares of the whole script's length. A press
    that lands while CPython itself starts is lost (the interpreter starts with Ctrl-C
    ignored, not with a traceback): then the person presses again."""
    # Its output goes into a page-sized pipe that nothing reads until the press, so that the
    # script cannot end before it, however much faster than the measured runs this one is.
    read_end, write_end = page_sized_pipe()
    demo = demo_script(BUILD_DIR, "--data-dir", str(tmp_path), stdout=write_end)
    os.close(write_end)
    read = []
    with os.fdopen(read_end) as pipe:
        reader = threading.Thread(target=lambda: read.append(pipe.read()))
        try:
            time.sleep(share * script_length)
            os.killpg(demo.pid, signal.SIGINT)
            reader.start()
            try:
                demo.wait(timeout=0.1 * script_length)
            except subprocess.TimeoutExpired:
                os.killpg(demo.pid, signal.SIGINT)
                demo.wait(timeout=60)
            reader.join()
            errors = demo.stderr.read()
        finally:
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
    output = "".join(read)
    assert demo.returncode == 130, (output[-500:], errors)
    assert len([line for line in output.splitlines() if line.startswith("Interrupted")]) == 1
    assert "Traceback" not in errors, errors
