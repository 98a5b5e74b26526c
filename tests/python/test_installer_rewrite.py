"""How the installer's callables write a file back: through a temporary file beside its real
path, so that a failure at any point leaves the file byte for byte as it was and no
temporary file behind; in place only where no temporary file may be made beside it."""

import errno
import os
import stat
import textwrap
import types

import pytest

from oracles import installer as oracle
from support import unwritable

CONTENT = b"A\nB\nC\nD\nE\n"
NEW = "\nNEW\n"


def insert(implementation, path):
    implementation.add_code_after_line(str(path), NEW, "B")


def remove(implementation, path):
    implementation.delete_blocks_from_js_file(str(path), ["C"])


EDITS = [pytest.param(insert, id="insertion"), pytest.param(remove, id="removal")]


def outcome(implementation, edit, path, capsys):
    """Printed text or raised error, the file's bytes and the folder's listing."""
    try:
        edit(implementation, path)
        result = capsys.readouterr().out
    except Exception as error:
        result = (type(error), str(error))
    return result, path.read_bytes(), sorted(os.listdir(path.parent))


class PartialWriteFile:
    """A text file whose write stores half of the text, then fails as a full disk does."""

    def __init__(self, file):
        self.file = file

    def write(self, text):
        self.file.write(text[: len(text) // 2])
        self.file.flush()
        raise OSError(errno.ENOSPC, "No space left on device")

    def writelines(self, pieces):
        self.write("".join(pieces))

    def __getattr__(self, name):
        return getattr(self.file, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.file.close()


def open_with_full_disk(*args, **kwargs):
    file = open(*args, **kwargs)
    return PartialWriteFile(file) if "w" in file.mode else file


@pytest.mark.parametrize("edit", EDITS)
def test_write_failing_part_way_leaves_the_file_as_it_was(installer, tmp_path, capsys,
                                                         monkeypatch, edit):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    monkeypatch.setattr(installer, "open", open_with_full_disk, raising=False)
    monkeypatch.setattr(oracle, "open", open_with_full_disk, raising=False)
    module_result, module_bytes, module_listing = outcome(installer, edit, path, capsys)
    assert module_bytes == CONTENT
    assert module_listing == ["host.txt"]
    oracle_result, oracle_bytes, _ = outcome(oracle, edit, path, capsys)
    assert module_result == oracle_result
    assert oracle_bytes != CONTENT  # written in place, the file would have been shortened


def test_file_size_limit_reached_while_writing(tmp_path, import_installer_anew):
    """A real write failing part-way: the process may not write files beyond a size limit
    (the interpreter ignores the signal, so the write fails with EFBIG)."""
    pytest.importorskip("resource")
    path = tmp_path / "host.txt"
    original = CONTENT * 100
    printed = {}
    for side in ("Add_strategy_Varnel", "oracle"):
        path.write_bytes(original)
        run = import_installer_anew(tmp_path / "no_ui", after=textwrap.dedent(f"""
            import resource
            sys.path.insert(0, {os.path.dirname(__file__)!r})
            from oracles import installer as oracle
            resource.setrlimit(resource.RLIMIT_FSIZE, ({len(original) + 4096},) * 2)
            {side}.add_code_after_line({str(path)!r}, "x" * 100000, "B")
        """), env_extra={"PYTHONDONTWRITEBYTECODE": "1"})
        assert run.returncode == 0, run.stderr
        printed[side] = run.stdout.splitlines()[-1]
        if side == "oracle":
            assert path.read_bytes() != original
        else:
            assert path.read_bytes() == original
            assert sorted(os.listdir(tmp_path)) == ["host.txt"]
    assert set(printed.values()) == {"An error occurred: [Errno 27] File too large"}


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755, 0o604])
def test_permission_bits_are_kept(installer, tmp_path, capsys, edit, mode):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    path.chmod(mode)
    edit(installer, path)
    assert stat.S_IMODE(path.stat().st_mode) == mode
    assert path.read_bytes() != CONTENT
    assert os.listdir(tmp_path) == ["host.txt"]


@pytest.mark.parametrize("edit", EDITS)
def test_a_link_stays_a_link_and_its_target_is_edited(installer, tmp_path, capsys, edit):
    real_folder = tmp_path / "real"
    link_folder = tmp_path / "links"
    real_folder.mkdir()
    link_folder.mkdir()
    target = real_folder / "host.txt"
    link = link_folder / "host.txt"
    target.write_bytes(CONTENT)
    link.symlink_to(target)
    edit(installer, link)
    assert link.is_symlink() and link.resolve() == target
    expected = tmp_path / "expected.txt"
    expected.write_bytes(CONTENT)
    edit(oracle, expected)
    assert target.read_bytes() == expected.read_bytes() != CONTENT
    assert os.listdir(real_folder) == ["host.txt"]
    assert os.listdir(link_folder) == ["host.txt"]


@pytest.mark.parametrize("edit", EDITS)
def test_a_file_that_refuses_writing_gets_the_same_error_and_stays(installer, tmp_path, capsys,
                                                                   edit):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    with unwritable(path):
        module_outcome = outcome(installer, edit, path, capsys)
        oracle_outcome = outcome(oracle, edit, path, capsys)
    assert module_outcome == oracle_outcome
    assert module_outcome[1] == CONTENT
    assert str(path) in str(module_outcome[0])


@pytest.mark.parametrize("edit", EDITS)
def test_a_folder_that_refuses_new_files_gets_the_file_written_in_place(installer, tmp_path,
                                                                        capsys, edit):
    folder = tmp_path / "ui"
    folder.mkdir()
    path = folder / "host.txt"
    expected = {}
    for implementation in (installer, oracle):
        path.write_bytes(CONTENT)
        with unwritable(folder):
            expected[implementation] = outcome(implementation, edit, path, capsys)
    assert expected[installer] == expected[oracle]
    assert expected[installer][1] != CONTENT
    assert expected[installer][2] == ["host.txt"]


def os_with(**replacements):
    """The os module as the installer's namespace offers it, some functions replaced."""
    return types.SimpleNamespace(**{**vars(os), **replacements})


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("failing, failure, code", [
    # Functions of the interpreter that fail the way the real ones might, naming their files.
    ("chmod", os.mkdir, errno.EEXIST),      # mkdir(temporary, mode): it exists
    ("replace", os.link, errno.EEXIST),     # link(temporary, real path): the file exists
    ("stat", os.rmdir, errno.ENOTDIR),      # rmdir(real path): not a folder
])
def test_failure_after_the_temporary_file_names_the_file_and_removes_it(
        installer, tmp_path, capsys, monkeypatch, edit, failing, failure, code):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    monkeypatch.setattr(installer, "os", os_with(**{failing: failure}))
    result, after, listing = outcome(installer, edit, path, capsys)
    message = f"[Errno {code}] {os.strerror(code)}: '{path}'"
    assert result in (f"An error occurred: {message}\n", (FileExistsError, message),
                      (NotADirectoryError, message))
    assert after == CONTENT
    assert listing == ["host.txt"]


@pytest.mark.parametrize("edit", EDITS)
def test_the_temporary_file_lies_beside_the_real_path(installer, tmp_path, capsys, monkeypatch,
                                                      edit):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    replaced = []

    def recording_replace(source, destination):
        replaced.append((source, destination))
        os.replace(source, destination)
    monkeypatch.setattr(installer, "os", os_with(replace=recording_replace))
    edit(installer, path)
    [(source, destination)] = replaced
    assert destination == str(path)
    assert os.path.dirname(source) == str(tmp_path)
    assert os.path.basename(source).startswith("host.txt.") and source.endswith(".tmp")
