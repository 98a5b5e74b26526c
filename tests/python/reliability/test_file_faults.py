"""The files of the host under faults: the form data file that a live run reads and empties,
and the UI files that the installer's import edits. A file missing, not decodable, a folder
in its place, a folder that cannot be made, a file that refuses writing, a disk that fills
up: each gives the error the plain transcription gives, and no host file is lost or
shortened by a step that failed.
"""

import contextlib
import os
import shutil
import textwrap
import types

import pytest

from hoststubs import clock
from oracles import installer as installer_oracle
from oracles import live_run as live_oracle
from support import entry_of_the_call, outcome_and_error, unwritable
from conftest import ROOT

SAMPLE_UI = ROOT / "installer" / "sample_ui"
FORM = b'{"option_menu_ST_varnel": ["7"]}'
UNDECODABLE = b'{"option_menu_ST_varnel": ["\xff"]}'


def snapshot(folder):
    """Every file and folder below `folder`: relative path -> bytes, or None for a folder."""
    found = {}
    for path in sorted(folder.rglob("*")):
        found[str(path.relative_to(folder))] = None if path.is_dir() else path.read_bytes()
    return found


needs_ordinary_user = pytest.mark.skipif(
    os.geteuid() == 0, reason="root reads and writes regardless of permissions")


# --- The form data file --------------------------------------------------------------------

def data_folder(appdata):
    return appdata / "Halvorn_Roulette"


def form_path(appdata):
    return data_folder(appdata) / "form_data.txt"


def with_form(content):
    def prepare(appdata):
        data_folder(appdata).mkdir(parents=True)
        form_path(appdata).write_bytes(content)
    return prepare


def no_form(appdata):
    data_folder(appdata).mkdir(parents=True)


def folder_for_form(appdata):
    form_path(appdata).mkdir(parents=True)
    (form_path(appdata) / "kept.txt").write_bytes(FORM)


def file_for_data_folder(appdata):
    appdata.mkdir(parents=True)
    data_folder(appdata).write_bytes(FORM)


def appdata_below_a_file(appdata):
    appdata.parent.mkdir(parents=True, exist_ok=True)
    appdata.write_bytes(FORM)


FORM_FAULTS = {
    "no form file": no_form,
    "bytes the default encoding cannot decode": with_form(UNDECODABLE),
    "a folder in the form file's place": folder_for_form,
    "a file in the data folder's place": file_for_data_folder,
    "APPDATA names a file": appdata_below_a_file,
}


def run_arguments(number=0):
    # goal 0: a run that gets past its set-up ends at once
    return dict(casino="Casino", table="Table", currency="EUR", base_unit=1,
                initial_balance=100, goal=0, max_loss=50, number=number,
                to_addr="player@example.org", version="v9", liveStats=False)


@pytest.fixture
def live(varnel, host, monkeypatch, tmp_path):
    """play(target, prepare, between_reads=None): a live run with number 0 on a fresh data
    folder; `between_reads(appdata, read)` runs before each of the run's reads of the form.
    Gives the ending, the error and a snapshot of the APPDATA folder's parent afterwards."""
    top = tmp_path / "user"
    appdata = top / "AppData"

    def play(target, prepare, between_reads=None):
        shutil.rmtree(top, ignore_errors=True)
        top.mkdir()
        prepare(appdata)
        host.reset()
        with monkeypatch.context() as patch:
            patch.setenv("APPDATA", str(appdata))
            patch.setattr(target, "time", clock.FakeClock())
            if between_reads is not None:
                read = target.read_data_from_file
                reads = []

                def reading(file_path):
                    reads.append(file_path)
                    between_reads(appdata, len(reads))
                    return read(file_path)
                patch.setattr(target, "read_data_from_file", reading)
            ending, error = outcome_and_error(lambda: target.Varnel_Strategy(**run_arguments()))
        return ending, error, snapshot(top)
    return play


@pytest.mark.parametrize("prepare", FORM_FAULTS.values(), ids=FORM_FAULTS)
def test_live_run_with_a_faulty_form(varnel, live, prepare):
    expected_ending, _, expected_files = live(live_oracle, prepare)
    ending, error, files = live(varnel, prepare)
    assert ending == expected_ending
    assert ending[0] == "raises"
    assert files == expected_files
    assert entry_of_the_call(error) == "Varnel.Varnel_Strategy"


def test_a_form_read_before_the_fault_is_not_emptied(varnel, live):
    # the run fails at its first read, before it empties the file
    ending, _, files = live(varnel, with_form(UNDECODABLE))
    assert ending[1] is UnicodeDecodeError
    assert files["AppData/Halvorn_Roulette/form_data.txt"] == UNDECODABLE


def change_before_read(read, change):
    def between_reads(appdata, reads):
        if reads == read:
            change(appdata)
    return between_reads


def delete_form(appdata):
    form_path(appdata).unlink()


def form_becomes_a_folder(appdata):
    form_path(appdata).unlink()
    form_path(appdata).mkdir()


def undecodable_form_written(appdata):
    form_path(appdata).write_bytes(UNDECODABLE)


def data_folder_removed(appdata):
    shutil.rmtree(data_folder(appdata))


WAITING_FAULTS = {
    "the form file deleted": delete_form,
    "a folder in the form file's place": form_becomes_a_folder,
    "bytes that cannot be decoded written": undecodable_form_written,
    "the data folder removed": data_folder_removed,
}


@pytest.mark.parametrize("read", [2, 5])
@pytest.mark.parametrize("change", WAITING_FAULTS.values(), ids=WAITING_FAULTS)
def test_live_run_waiting_for_the_form_meets_a_fault(varnel, live, read, change):
    between_reads = change_before_read(read, change)
    expected_ending, _, expected_files = live(live_oracle, with_form(b""), between_reads)
    ending, error, files = live(varnel, with_form(b""), between_reads)
    assert ending == expected_ending
    assert ending[0] == "raises"
    assert files == expected_files
    assert entry_of_the_call(error) == "Varnel.Varnel_Strategy"


def test_a_form_file_that_refuses_writing_is_kept(varnel, live, tmp_path):
    # the run reads the form, then fails to empty it: the form stays for the next run
    appdata = tmp_path / "user" / "AppData"
    endings = {}
    for target in (live_oracle, varnel):
        def prepare(appdata):
            with_form(FORM)(appdata)
            stack.enter_context(unwritable(form_path(appdata)))
        with contextlib.ExitStack() as stack:
            endings[target] = live(target, prepare)
    (expected_ending, _, expected_files), (ending, error, files) = endings.values()
    assert ending == expected_ending
    assert ending[1] is PermissionError
    assert files == expected_files
    assert files[str(form_path(appdata).relative_to(tmp_path / "user"))] == FORM
    assert entry_of_the_call(error) == "Varnel.Varnel_Strategy"


@needs_ordinary_user
def test_a_form_file_that_refuses_reading(varnel, live, tmp_path):
    def prepare(appdata):
        with_form(FORM)(appdata)
        form_path(appdata).chmod(0o200)
    expected_ending, _, _ = live(live_oracle, prepare)
    ending, _, _ = live(varnel, prepare)
    assert ending == expected_ending
    assert ending[1] is PermissionError


READ_FAULTS = {
    "missing": lambda path: None,
    "not decodable": lambda path: path.write_bytes(UNDECODABLE),
    "a folder": lambda path: path.mkdir(),
    "inside a file": lambda path: None,
}


@pytest.mark.parametrize("fault", READ_FAULTS, ids=READ_FAULTS)
def test_read_data_from_file_under_faults(varnel, tmp_path, fault):
    folder = tmp_path / "data"
    folder.mkdir()
    path = folder / "form_data.txt"
    READ_FAULTS[fault](path)
    if fault == "inside a file":
        path = folder / "file"
        path.write_bytes(FORM)
        path = path / "form_data.txt"
    before = snapshot(folder)
    expected, _ = outcome_and_error(lambda: live_oracle.read_data_from_file(str(path)))
    actual, error = outcome_and_error(lambda: varnel.read_data_from_file(str(path)))
    assert actual == expected
    assert actual[0] == "raises"
    assert entry_of_the_call(error) == "Varnel.read_data_from_file"
    assert snapshot(folder) == before


# --- The installer's UI files ----------------------------------------------------------------

@pytest.fixture
def ui(tmp_path):
    """A copy of the sample host UI."""
    folder = tmp_path / "ui"
    shutil.copytree(SAMPLE_UI, folder)
    return folder


def import_lines(run):
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


def expected_lines(folder, scratch):
    """What the transcription prints for the four insertions, made on a copy of `folder`
    (paths in its lines given as in `folder`)."""
    original, folder = folder, scratch
    shutil.copytree(original, folder)
    printed = []
    steps = [("index.html", "add_code_after_line", installer_oracle.CODE1,
              installer_oracle.OPTION_ANCHOR),
             ("index.html", "add_code_after_two_lines", installer_oracle.CODE2,
              installer_oracle.INPUT_ANCHOR),
             ("scripts.js", "add_code_after_line", installer_oracle.CODE3,
              installer_oracle.CALL_ANCHOR),
             ("scripts.js", "add_code_after_three_lines", installer_oracle.CODE4,
              installer_oracle.RESET_ANCHOR)]
    with contextlib.redirect_stdout(types.SimpleNamespace(write=printed.append,
                                                          flush=lambda: None)):
        for name, callable_name, code, anchor in steps:
            getattr(installer_oracle, callable_name)(str(folder / name), code, anchor)
    return "".join(printed).replace(str(folder), str(original)).splitlines()


@pytest.mark.parametrize("broken", ["index.html", "scripts.js"])
@pytest.mark.parametrize("fault", ["not decodable", "a folder"])
def test_installation_with_a_faulty_ui_file(ui, tmp_path, import_installer_anew, broken, fault):
    target = ui / broken
    target.unlink()
    if fault == "a folder":
        target.mkdir()
    else:
        target.write_bytes(b"<p>caf\xe9</p>\n\xff\xfe\n")
    other = ui / ({"index.html", "scripts.js"} - {broken}).pop()
    before = snapshot(ui)
    expected = expected_lines(ui, tmp_path / "scratch")
    lines = import_lines(import_installer_anew(ui))
    assert lines == expected
    assert len(lines) == 2 and all(line.startswith("An error occurred: ") for line in lines)
    after = snapshot(ui)
    assert after[broken] == before[broken]
    assert after[other.name] != before[other.name]  # the other file is still edited
    assert sorted(after) == sorted(before)


def test_installation_on_a_full_disk_keeps_both_files(ui, import_installer_anew):
    """Every write fails part-way: the process may not write a file beyond the size of the
    smaller UI file (the interpreter ignores the signal, so the write fails with EFBIG)."""
    pytest.importorskip("resource")
    limit = min(path.stat().st_size for path in ui.iterdir())
    before = snapshot(ui)
    run = import_installer_anew(ui, before=textwrap.dedent(f"""
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))
    """), env_extra={"PYTHONDONTWRITEBYTECODE": "1"})
    assert import_lines(run) == ["An error occurred: [Errno 27] File too large"] * 4
    assert snapshot(ui) == before


@pytest.mark.parametrize("name", ["index.html", "scripts.js"])
def test_installation_with_a_file_that_refuses_writing(ui, import_installer_anew, name):
    before = snapshot(ui)
    with unwritable(ui / name):
        lines = import_lines(import_installer_anew(ui))
    assert len(lines) == 2
    assert all(line.startswith("An error occurred: [Errno ") and str(ui / name) in line
               for line in lines)
    after = snapshot(ui)
    assert after[name] == before[name]
    assert sorted(after) == sorted(before)


@pytest.mark.parametrize("name", ["delete_blocks_from_html_file", "delete_blocks_from_js_file"])
@pytest.mark.parametrize("fault", ["missing", "not decodable", "a folder"])
def test_removal_under_faults(installer, tmp_path, name, fault):
    path = tmp_path / "host.txt"
    if fault == "a folder":
        path.mkdir()
    elif fault == "not decodable":
        path.write_bytes(b"<div>\n\xff\n</div>\n")
    before = snapshot(tmp_path)
    expected, _ = outcome_and_error(lambda: getattr(installer_oracle, name)(str(path), ["div"]))
    actual, error = outcome_and_error(lambda: getattr(installer, name)(str(path), ["div"]))
    assert actual == expected
    assert actual[0] == "raises"
    assert entry_of_the_call(error) == f"Add_strategy_Varnel.{name}"
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("name", ["delete_blocks_from_html_file", "delete_blocks_from_js_file"])
def test_removal_on_a_full_disk_keeps_the_file(tmp_path, import_installer_anew, name):
    pytest.importorskip("resource")
    path = tmp_path / "host.txt"
    original = b"<div>\n" + b"kept line {}\n" * 200 + b"</div>\nlast\n"
    path.write_bytes(original)
    # the file after the removal is one line; a limit below it fails every write
    run = import_installer_anew(tmp_path / "no_ui", after=textwrap.dedent(f"""
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (2, 2))
        try:
            Add_strategy_Varnel.{name}({str(path)!r}, ["nothing matches"])
        except OSError as error:
            print(type(error).__name__, error)
    """), env_extra={"PYTHONDONTWRITEBYTECODE": "1"})
    assert import_lines(run)[-1] == "OSError [Errno 27] File too large"
    assert path.read_bytes() == original
    assert os.listdir(tmp_path) == ["host.txt"]
