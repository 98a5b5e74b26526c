"""The demo command's program, run as a person runs it, on the freshly built modules."""

import pathlib
import re
import sqlite3
import subprocess
import sys

import pytest

from conftest import BUILD_DIR

DEMO = pathlib.Path(__file__).resolve().parents[2] / "simhost" / "demo.py"
SPIN_LINE = re.compile(r"^ +(\d+) +(\d+) +(\d+\.\d\d) +(\d+)  (win |loss) +(\d+\.\d\d)$")
OUTCOME_LINE = re.compile(r"^(Won|Lost|Table Limit|Tied) after (\d+) spins in \d+:\d\d:\d\d "
                          r"of table time")


def run_demo(data_dir, *options, build_dir=BUILD_DIR):
    return subprocess.run([sys.executable, str(DEMO), "--build-dir", str(build_dir),
                           "--data-dir", str(data_dir), *options],
                          capture_output=True, text=True, timeout=600)


def skip_unless_built(demo):
    if demo.returncode and "NotImplementedError" in demo.stderr:
        pytest.skip("a callable the demo shows is not built yet")


def printed_path(lines, label):
    (line,) = [line for line in lines if line.startswith(label)]
    return pathlib.Path(line[len(label):].split(" (run ")[0].strip())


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
    assert any(line.startswith("  exact, varnel-odds:") for line in lines)

    spins = [SPIN_LINE.match(line) for line in lines if SPIN_LINE.match(line)]
    assert [int(spin[1]) for spin in spins] == list(range(1, len(spins) + 1))
    for spin in spins:      # base unit 0.1: the stake at level k is 0.1 x 11^k
        assert float(spin[3]) == round(0.1 * 11 ** int(spin[2]), 2)
    (outcome,) = [OUTCOME_LINE.match(line) for line in lines if OUTCOME_LINE.match(line)]
    assert int(outcome[2]) == len(spins)
    assert f"Balance: 500.00 -> {spins[-1][6]} (goal 520.00, stop-loss line 300.00)." in lines
    assert (f"Felt check: each of the {len(spins)} bets held exactly the stake deducted, "
            f"one eleventh on each covered street.") in lines

    database = printed_path(lines, "Database:")
    with sqlite3.connect(database) as connection:
        assert connection.execute("SELECT result FROM runs").fetchall() == [(outcome[1],)]
    assert printed_path(lines, "E-mail:").read_text().count(f"Result: {outcome[1]}") == 1
    assert printed_path(lines, "Chart:").read_text().count('class="point"') == len(spins) + 1
    assert database.parent == tmp_path / "Halvorn_Roulette"


@pytest.mark.heavy
def test_the_demo_plays_on_when_the_exact_odds_cannot_be_had(tmp_path):
    build = tmp_path / "build"
    build.mkdir()
    (build / "modules").symlink_to(BUILD_DIR / "modules")
    odds = build / "varnel-odds"
    odds.write_text(f"#!{sys.executable}\nimport sys\n"
                    f"sys.exit('varnel-odds: too many states to solve exactly')\n")
    odds.chmod(0o755)
    demo = run_demo(tmp_path / "data", "--goal", "1", build_dir=build)
    skip_unless_built(demo)
    assert demo.returncode == 0, demo.stderr
    lines = demo.stdout.splitlines()
    assert "  exact odds: none, varnel-odds: too many states to solve exactly" in lines
    assert not any(line.startswith("  exact, varnel-odds") for line in lines)
    assert any(OUTCOME_LINE.match(line) for line in lines)


@pytest.mark.parametrize("options, message", [
    (["--street", "13"], "invalid choice: 13"),
    (["--base-unit", "0.15"], "--base-unit 0.15 cannot be made from the chips"),
    (["--base-unit", "0.001"], "--base-unit: 0.001 is not a whole number of cents"),
    (["--base-unit", "0"], "--base-unit must be positive"),
    (["--table-limit", "0.01"], "the street limit is below the smallest chip"),
    (["--balance", "lots"], "invalid amount value"),
    (["--config", "missing.toml"], "No such file"),
])
def test_the_demo_refuses_settings_it_cannot_play(tmp_path, options, message):
    demo = run_demo(tmp_path, *options)
    assert demo.returncode == 2
    assert message in demo.stderr and demo.stdout == ""
