"""How the installer's callables write a file back: through a temporary file beside its real
path, so that a failure at any point leaves the file byte for byte as it was and no
temporary file behind; in place wherever the replace would not leave the same file behind
(another user's file, a second hard link, set-id bits that writing may clear, a group, mode
or attribute the process may not give the temporary file, a folder that refuses new files)
or fails (a sticky folder, a bind-mounted file, another device)."""

import errno
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import types

import pytest

from conftest import SHARED_DIR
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
            sys.path.insert(0, {str(SHARED_DIR)!r})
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


@pytest.mark.parametrize("shrink", [False, True], ids=["growing", "shrinking"])
def test_a_file_written_in_place_is_never_left_shorter(tmp_path, import_installer_anew, shrink):
    """A second hard link sends the text in place. Past a file size limit the tail does not
    fit: plain Python leaves the file cut; the module leaves it as it was. A text that fits
    (a shorter one) is written whole."""
    pytest.importorskip("resource")
    path = tmp_path / "host.txt"
    original = CONTENT * 100
    limit = len(original) + 4096
    edit = (f"remove_block({str(path)!r})" if shrink else
            f"add_code_after_line({str(path)!r}, 'x' * 100000, 'B')")
    results = {}
    for side in ("Add_strategy_Varnel", "oracle"):
        path.write_bytes(original)
        (tmp_path / "second_link").unlink(missing_ok=True)
        os.link(path, tmp_path / "second_link")
        run = import_installer_anew(tmp_path / "no_ui", after=textwrap.dedent(f"""
            import resource
            sys.path.insert(0, {str(SHARED_DIR)!r})
            from oracles import installer as oracle
            def remove_block(path):
                {side}.delete_blocks_from_js_file(path, ["C"])
            def add_code_after_line(*arguments):
                {side}.add_code_after_line(*arguments)
            resource.setrlimit(resource.RLIMIT_FSIZE, ({limit},) * 2)
            {edit}
        """), env_extra={"PYTHONDONTWRITEBYTECODE": "1"})
        assert run.returncode == 0, run.stderr
        results[side] = run.stdout.splitlines()[-1:], path.read_bytes()
        assert os.path.samefile(path, tmp_path / "second_link")
        assert sorted(os.listdir(tmp_path)) == ["host.txt", "second_link"]
    module_printed, module_bytes = results["Add_strategy_Varnel"]
    oracle_printed, oracle_bytes = results["oracle"]
    if shrink:
        assert (module_printed, module_bytes) == (oracle_printed, oracle_bytes) != ([], original)
    else:
        assert module_printed == oracle_printed == ["An error occurred: [Errno 27] File too large"]
        assert module_bytes == original and len(oracle_bytes) == limit


def small_disk(tmp_path):
    """A 64 KiB tmpfs of the test's own, where the process may mount one."""
    disk = tmp_path / "disk"
    disk.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(disk)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("mounting a tmpfs needs privileges")
    return disk


def test_a_full_disk_leaves_a_file_written_in_place_as_it_was(installer, tmp_path, capsys):
    disk = small_disk(tmp_path)
    try:
        path = disk / "host.txt"
        path.write_bytes(CONTENT)
        os.link(path, disk / "second_link")
        with open(disk / "filler", "wb", buffering=0) as filler:  # filled to the last block
            with pytest.raises(OSError):
                while True:
                    filler.write(b"x" * 4096)
        capsys.readouterr()
        installer.add_code_after_line(str(path), "x" * 20000, "B")
        assert capsys.readouterr().out.startswith("An error occurred: [Errno 28] ")
        assert path.read_bytes() == CONTENT
        assert os.path.samefile(path, disk / "second_link")
    finally:
        subprocess.run(["umount", str(disk)], check=True)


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


def special_file(kind, folder):
    """A device node (a copy of /dev/null, where the process may make one) or a FIFO."""
    path = folder / kind
    if kind == "fifo":
        os.mkfifo(path)
    else:
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        except PermissionError:
            pytest.skip("making a device node needs root")
    return path


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs and device nodes (POSIX)")
@pytest.mark.parametrize("through_a_link", [False, True], ids=["file", "link"])
@pytest.mark.parametrize("kind", ["device", "fifo"])
@pytest.mark.parametrize("edit", EDITS)
def test_a_device_or_a_fifo_is_written_into_as_plain_python_does(installer, tmp_path, capsys,
                                                                 edit, kind, through_a_link):
    special = special_file(kind, tmp_path)
    path = special
    if through_a_link:
        path = tmp_path / "link"
        path.symlink_to(special)
    expected = tmp_path / "expected.txt"
    expected.write_bytes(CONTENT)
    edit(oracle, expected)
    received = []
    if kind == "fifo":
        # One end gives the installer the text to read, then takes what it writes back.
        def other_end():
            with open(special, "wb") as writer:
                writer.write(CONTENT)
            with open(special, "rb") as reader:
                received.append(reader.read())
        thread = threading.Thread(target=other_end)
        thread.start()
    edit(installer, path)
    if kind == "fifo":
        thread.join(timeout=30)
        assert received == [expected.read_bytes()]
    kind_test = stat.S_ISFIFO if kind == "fifo" else stat.S_ISCHR
    assert kind_test(os.stat(special).st_mode)
    assert path.is_symlink() == through_a_link
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["expected.txt", kind, *(["link"] if through_a_link else [])])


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
def test_a_failing_status_of_the_file_names_it_and_leaves_it(installer, tmp_path, capsys,
                                                             monkeypatch, edit):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    monkeypatch.setattr(installer, "os", os_with(stat=os.rmdir))  # rmdir(path): not a folder
    result, after, listing = outcome(installer, edit, path, capsys)
    message = f"[Errno {errno.ENOTDIR}] {os.strerror(errno.ENOTDIR)}: '{path}'"
    assert result in (f"An error occurred: {message}\n", (NotADirectoryError, message))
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


# --- Where the replace would not leave the same file behind -----------------------------------

OTHER_USER = 54321  # an id no account of this machine has
needs_root = pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0,
                                reason="giving a file to another user needs root")


def in_place_bytes(edit, tmp_path):
    """What the plain transcription's in-place write leaves in a file of CONTENT."""
    expected = tmp_path / "expected.txt"
    expected.write_bytes(CONTENT)
    edit(oracle, expected)
    written = expected.read_bytes()
    expected.unlink()
    return written


def extended_attributes(path):
    if not hasattr(os, "listxattr"):
        return {}
    return {name: os.getxattr(path, name) for name in os.listxattr(path)}


def set_extended_attribute(path):
    try:
        os.setxattr(path, "user.origin", b"host")
    except (AttributeError, OSError) as error:
        pytest.skip(f"no extended attributes here: {error}")


def what_stays(path):
    """What an in-place write keeps of a file, and a replace must keep too."""
    status = path.stat()
    return (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode), status.st_nlink,
            extended_attributes(path))


def second_link(path):
    other = path.with_name("other_name.txt")
    os.link(path, other)
    return [other]


def another_users_file(path):
    os.chown(path, OTHER_USER, OTHER_USER)
    return []


def another_users_open_file_in_a_sticky_folder(path):
    path.parent.chmod(0o1777)
    os.chown(path, OTHER_USER, OTHER_USER)
    path.chmod(0o666)
    return []


def another_group(path):
    os.chown(path, -1, OTHER_USER)
    path.chmod(0o2664)
    return []


def with_extended_attribute(path):
    set_extended_attribute(path)
    return []


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("prepare", [
    pytest.param(second_link, id="second hard link"),
    pytest.param(another_users_file, id="another user's file", marks=needs_root),
    pytest.param(another_users_open_file_in_a_sticky_folder, id="sticky folder",
                 marks=needs_root),
    pytest.param(another_group, id="group and set-group-id bit", marks=needs_root),
    pytest.param(with_extended_attribute, id="extended attribute"),
])
def test_the_edited_file_stays_the_same_file(installer, tmp_path, capsys, edit, prepare):
    expected = in_place_bytes(edit, tmp_path)
    folder = tmp_path / "ui"
    folder.mkdir()
    path = folder / "host.txt"
    path.write_bytes(CONTENT)
    others = prepare(path)
    before = what_stays(path)
    edit(installer, path)
    assert capsys.readouterr().out == ""
    assert [path.read_bytes()] + [other.read_bytes() for other in others] == \
        [expected] * (1 + len(others))
    assert what_stays(path) == before
    assert sorted(os.listdir(folder)) == sorted(p.name for p in [path, *others])


def launcher_without_fsetid():
    """A command that starts a process without CAP_FSETID, the capability by which a writer
    keeps a file's set-id bits (the kernel clears them for any other): for root, setpriv
    dropping it; an ordinary user has none to drop."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        pytest.skip("no setpriv here to drop CAP_FSETID")
    return ["setpriv", "--inh-caps=-fsetid", "--bounding-set=-fsetid"]


EDIT_CALLS = {
    "insertion": f"add_code_after_line(path, {NEW!r}, 'B')",
    "removal": "delete_blocks_from_js_file(path, ['C'])",
}


@pytest.mark.skipif(not hasattr(os, "geteuid"), reason="set-id bits are POSIX")
@pytest.mark.parametrize("edit", EDIT_CALLS.values(), ids=EDIT_CALLS)
@pytest.mark.parametrize("mode", [0o6755, 0o4755, 0o2755, 0o2644, 0o755],
                         ids=["6755", "4755", "2755", "2644", "755"])
def test_a_set_id_file_keeps_the_mode_an_in_place_write_leaves(tmp_path, import_installer_anew,
                                                               edit, mode):
    """By a writer without CAP_FSETID, the module and the plain transcription (which writes
    in place) leave the same mode, bytes and folder."""
    folders = {side: tmp_path / side for side in ("module", "oracle")}
    for folder in folders.values():
        folder.mkdir()
        (folder / "host.txt").write_bytes(CONTENT)
        (folder / "host.txt").chmod(mode)
    run = import_installer_anew(tmp_path / "no_ui", launcher=launcher_without_fsetid(),
                                after=textwrap.dedent(f"""
        sys.path.insert(0, {str(SHARED_DIR)!r})
        from oracles import installer as oracle
        path = {str(folders["module"] / "host.txt")!r}
        Add_strategy_Varnel.{edit}
        path = {str(folders["oracle"] / "host.txt")!r}
        oracle.{edit}
    """))
    assert run.returncode == 0, run.stderr
    assert len(run.stdout.splitlines()) == 4, run.stdout  # the import's own, then nothing
    left = {side: (oct(stat.S_IMODE((folder / "host.txt").stat().st_mode)),
                   (folder / "host.txt").read_bytes(), os.listdir(folder))
            for side, folder in folders.items()}
    assert left["module"] == left["oracle"]
    assert left["module"][1] != CONTENT


@pytest.fixture
def bind_mounted_file(tmp_path):
    """A file mounted over another one, as containers mount a single file: (the mount point,
    the file behind it)."""
    source = tmp_path / "source.txt"
    source.write_bytes(CONTENT)
    folder = tmp_path / "ui"
    folder.mkdir()
    target = folder / "host.txt"
    target.write_bytes(b"")
    if shutil.which("mount") is None:
        pytest.skip("no mount command here")
    made = subprocess.run(["mount", "--bind", str(source), str(target)], capture_output=True)
    if made.returncode != 0:
        pytest.skip(f"no bind mounts here: {made.stderr.decode(errors='replace').strip()}")
    try:
        yield target, source
    finally:
        subprocess.run(["umount", str(target)], check=True)


@pytest.mark.parametrize("edit", EDITS)
def test_a_bind_mounted_file_is_written_in_place(installer, tmp_path, capsys, edit,
                                                 bind_mounted_file):
    target, source = bind_mounted_file
    expected = in_place_bytes(edit, tmp_path)
    edit(installer, target)
    assert capsys.readouterr().out == ""
    assert target.read_bytes() == source.read_bytes() == expected
    assert os.listdir(target.parent) == ["host.txt"]


@needs_root
def test_another_users_open_file_in_a_sticky_folder_for_an_ordinary_user(import_installer_anew):
    """As an ordinary user, the replace of another user's file in a sticky folder fails with
    EPERM; the file, writable by everyone, is written in place."""
    nobody = 65534
    folder = pathlib.Path(tempfile.mkdtemp(prefix="sticky_", dir="/tmp"))
    try:
        folder.chmod(0o1777)
        path = folder / "host.txt"
        path.write_bytes(CONTENT)
        path.chmod(0o666)
        run = import_installer_anew(folder / "no_ui", before="import tempfile",
                                    after=textwrap.dedent(f"""
            import os
            os.setgid({nobody})
            os.setuid({nobody})
            Add_strategy_Varnel.add_code_after_line({str(path)!r}, {NEW!r}, "B")
        """))
        assert run.returncode == 0, run.stderr
        # The import's own four lines (no UI files there), then nothing.
        assert len(run.stdout.splitlines()) == 4, run.stdout
        assert path.read_bytes() == b"A\nB\nNEW\nC\nD\nE\n"
        assert (path.stat().st_uid, stat.S_IMODE(path.stat().st_mode)) == (0, 0o666)
        assert os.listdir(folder) == ["host.txt"]
    finally:
        shutil.rmtree(folder)


def failing_with(code):
    def fail(*args, **kwargs):
        raise OSError(code, os.strerror(code), args[0] if args else None)
    return fail


def without_effect(*args, **kwargs):
    """A chmod or chown that the system accepts and does not carry out, as a kernel drops a
    set-group-id bit that the process may not set."""


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("step, replacement", [
    pytest.param("replace", failing_with(errno.EPERM), id="replace-EPERM"),  # a sticky folder
    pytest.param("replace", failing_with(errno.EBUSY), id="replace-EBUSY"),  # a bind mount
    pytest.param("replace", failing_with(errno.EXDEV), id="replace-EXDEV"),  # another device
    pytest.param("chown", failing_with(errno.EPERM), id="chown-EPERM"),  # a group not the writer's
    pytest.param("chmod", failing_with(errno.EPERM), id="chmod-EPERM"),
    pytest.param("chmod", without_effect, id="chmod-without-effect"),
    pytest.param("setxattr", failing_with(errno.EPERM), id="setxattr-EPERM"),
    pytest.param("getxattr", failing_with(errno.EACCES), id="getxattr-EACCES"),
    pytest.param("listxattr", failing_with(errno.EACCES), id="listxattr-EACCES"),
])
def test_a_step_the_process_may_not_take_sends_the_text_in_place(
        installer, tmp_path, capsys, monkeypatch, edit, step, replacement):
    expected = in_place_bytes(edit, tmp_path)
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    path.chmod(0o644)
    if "xattr" in step:
        set_extended_attribute(path)
    before = what_stays(path)
    monkeypatch.setattr(installer, "os", os_with(**{step: replacement}))
    edit(installer, path)
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == expected
    assert what_stays(path) == before
    assert sorted(os.listdir(tmp_path)) == ["host.txt"]


@pytest.mark.parametrize("edit", EDITS)
def test_without_user_ids_and_attributes_the_file_is_still_replaced(installer, tmp_path,
                                                                     capsys, monkeypatch, edit):
    """On a platform without os.geteuid, os.chown and os.listxattr (Windows), the replace
    asks only for the single link, the mode and the replace itself."""
    expected = in_place_bytes(edit, tmp_path)
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    path.chmod(0o640)
    replaced = []

    def recording_replace(source, destination):
        replaced.append(destination)
        os.replace(source, destination)
    posix_only = {"geteuid", "chown", "listxattr", "getxattr", "setxattr"}
    windows_like = types.SimpleNamespace(**{name: value for name, value in vars(os).items()
                                            if name not in posix_only})
    windows_like.replace = recording_replace
    monkeypatch.setattr(installer, "os", windows_like)
    edit(installer, path)
    assert capsys.readouterr().out == ""
    assert replaced == [str(path)]
    assert path.read_bytes() == expected
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert os.listdir(tmp_path) == ["host.txt"]


# --- Interrupted between the temporary file and the replace -----------------------------------

def open_descriptors():
    """The process's open file descriptors, where the system lists them."""
    folder = "/proc/self/fd"
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def on_the_temporary_file(args):
    return bool(args) and isinstance(args[0], (str, bytes)) and os.fsdecode(args[0]).endswith(".tmp")


def raising(error, function, only_for_the_temporary_file, after_the_call):
    def call(*args, **kwargs):
        if only_for_the_temporary_file and not on_the_temporary_file(args):
            return function(*args, **kwargs)
        if after_the_call:
            function(*args, **kwargs)
        raise error
    return call


class FailingWriteFile:
    """A text file whose write stores half of the text, then raises `error`."""

    def __init__(self, file, error):
        self.file, self.error = file, error

    def write(self, text):
        self.file.write(text[: len(text) // 2])
        raise self.error

    def __getattr__(self, name):
        return getattr(self.file, name)


def open_failing_for_the_temporary_file(error, when):
    def open_file(*args, **kwargs):
        if not on_the_temporary_file(args):
            return open(*args, **kwargs)
        if when == "open":
            raise error
        return FailingWriteFile(open(*args, **kwargs), error)
    return open_file


INTERRUPT = KeyboardInterrupt()
IO_ERROR = OSError(errno.EIO, "I/O error")
# (step, only when its first argument is the temporary file, the errors it meets). A failing
# close has released the descriptor all the same, as POSIX systems do. An OSError where the
# process may not take a step sends the text in place instead (above).
STEPS_AFTER_THE_TEMPORARY_FILE = [
    ("close", False, [INTERRUPT, IO_ERROR]),
    ("open", True, [INTERRUPT, IO_ERROR]),
    ("write", True, [INTERRUPT, IO_ERROR]),
    ("chown", True, [INTERRUPT]),
    ("chmod", True, [INTERRUPT]),
    ("getxattr", False, [INTERRUPT]),
    ("setxattr", True, [INTERRUPT]),
    ("listxattr", True, [INTERRUPT]),
    ("stat", True, [INTERRUPT, IO_ERROR]),
    ("replace", False, [INTERRUPT]),
]


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("step, only_for_the_temporary_file, error", [
    pytest.param(step, only, error, id=f"{step}-{type(error).__name__}")
    for step, only, errors in STEPS_AFTER_THE_TEMPORARY_FILE for error in errors])
def test_an_error_after_the_temporary_file_is_made_removes_it(
        installer, tmp_path, capsys, monkeypatch, edit, step, only_for_the_temporary_file,
        error):
    path = tmp_path / "host.txt"
    path.write_bytes(CONTENT)
    if "xattr" in step:
        set_extended_attribute(path)
    if step in ("open", "write"):
        monkeypatch.setattr(installer, "open", open_failing_for_the_temporary_file(error, step),
                            raising=False)
    else:
        monkeypatch.setattr(installer, "os", os_with(
            **{step: raising(error, getattr(os, step), only_for_the_temporary_file,
                             after_the_call=step == "close")}))
    descriptors = open_descriptors()
    if isinstance(error, KeyboardInterrupt):
        with pytest.raises(KeyboardInterrupt):
            edit(installer, path)
    else:
        result, _, _ = outcome(installer, edit, path, capsys)
        message = f"[Errno {errno.EIO}] I/O error"
        assert result in (f"An error occurred: {message}\n", (OSError, message),
                          f"An error occurred: {message}: '{path}'\n",
                          (OSError, f"{message}: '{path}'"))
    assert path.read_bytes() == CONTENT
    assert os.listdir(tmp_path) == ["host.txt"]
    assert open_descriptors() == descriptors


@pytest.mark.parametrize("edit", EDITS)
def test_an_interrupt_at_any_line_of_python_code_leaves_no_temporary_file(installer, tmp_path,
                                                                           edit):
    """A signal handler raising KeyboardInterrupt runs between two lines of Python code: the
    rewrite is interrupted at each such point it passes, the first one, then the second,
    until one rewrite is not interrupted at all."""
    path = tmp_path / "host.txt"
    expected = in_place_bytes(edit, tmp_path)
    descriptors = open_descriptors()
    interrupted_at = 0
    while True:
        interrupted_at += 1
        path.write_bytes(CONTENT)
        events = 0

        def trace(frame, event, argument):
            nonlocal events
            events += 1
            if events == interrupted_at:
                raise KeyboardInterrupt
            return trace
        sys.settrace(trace)
        try:
            edit(installer, path)
        except KeyboardInterrupt:
            assert path.read_bytes() in (CONTENT, expected)
            assert os.listdir(tmp_path) == ["host.txt"]
            continue
        finally:
            sys.settrace(None)
        break
    assert path.read_bytes() == expected
    assert os.listdir(tmp_path) == ["host.txt"]
    assert open_descriptors() == descriptors
