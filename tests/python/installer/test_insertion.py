"""The installer's three insertion callables against the plain transcription, file by file."""

import errno
import os
import textwrap

import pytest

from conftest import SHARED_DIR
from oracles import installer as oracle
from support import KeyDeletingOnCompare, Perishables, empty_the_dicts_holding

INSERTIONS = ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines")
NEW = "\nNEW\n"

# (case, file content or None for a missing file, anchor). Each runs through all three callables.
FILES_AND_ANCHORS = [
    ("LF, anchor in first line", b"A\nB\nC\nD\nE\n", "A"),
    ("LF, anchor in middle line", b"A\nB\nC\nD\nE\n", "B"),
    ("LF, two lines after anchor", b"A\nB\nC\nD\nE\n", "C"),
    ("LF, one line after anchor", b"A\nB\nC\nD\nE\n", "D"),
    ("LF, anchor in last line", b"A\nB\nC\nD\nE\n", "E"),
    ("CR LF line ends", b"A\r\nB\r\nC\r\nD\r\nE\r\n", "B"),
    ("CR line ends", b"A\rB\rC\rD\rE\r", "B"),
    ("mixed line ends", b"A\r\nB\rC\nD\n", "A"),
    ("no final line break, anchor in last line", b"A\nB\nC", "C"),
    ("no final line break, anchor before it", b"A\nB\nC", "B"),
    ("anchor in two lines", b"x anchor one\ny\nx anchor two\nz\nw\n", "anchor"),
    ("anchor part of a longer line", b"<p>\n  <b>bold</b> text\n</p>\n", "</b> te"),
    ("empty anchor", b"A\nB\nC\n", ""),
    ("anchor in no line", b"A\nB\n", "Z"),
    ("empty file", b"", "A"),
    ("blank lines only", b"\n\n\n", "\n"),
    ("40 blanks before anchor, line has 39",
     b" " * 39 + b"<input>\n" + b"end\n", " " * 40 + "<input>"),
    ("40 blanks before anchor, line has 40 and 44",
     b" " * 44 + b"<input> a\n" + b" " * 40 + b"<input> b\n" + b"c\nd\ne\nf\n", " " * 40 + "<input>"),
    ("case differs", b"Anchor\n", "anchor"),
    ("text the default encoding cannot decode", b"A\n\xff\xfe\nB\n", "A"),
    ("non-ASCII text", "caf\u00e9\nna\u00efve \u2192 x\n".encode(), "\u2192"),
    ("anchor is not text", b"A\nB\n", 5),
    ("anchor is not text, empty file", b"", None),
    ("missing file", None, "A"),
]


def _prepare(path, content):
    if path.exists():
        path.unlink()
    if content is not None:
        path.write_bytes(content)


def _outcome(call, path, capsys):
    """What a call leaves behind: printed text, the file's bytes, the folder's listing."""
    call()
    printed = capsys.readouterr().out
    after = path.read_bytes() if path.exists() else None
    return printed, after, sorted(os.listdir(path.parent))


def _both(installer, name, path, content, capsys, *args, **kwargs):
    outcomes = []
    for implementation in (installer, oracle):
        _prepare(path, content)
        function = getattr(implementation, name)
        result = []
        outcomes.append(_outcome(lambda: result.append(function(*args, **kwargs)), path, capsys))
        assert result == [None]
    return outcomes


@pytest.mark.parametrize("name", INSERTIONS)
@pytest.mark.parametrize("case, content, anchor", FILES_AND_ANCHORS,
                         ids=[case for case, _, _ in FILES_AND_ANCHORS])
def test_same_printed_lines_and_bytes_as_the_transcription(installer, tmp_path, capsys, name,
                                                           case, content, anchor):
    path = tmp_path / "host.txt"
    module_outcome, oracle_outcome = _both(installer, name, path, content, capsys,
                                           str(path), NEW, anchor)
    assert module_outcome == oracle_outcome


@pytest.mark.parametrize("code", ["", "NEW", "\r\nCR LF inside\r\n", "\n  two\n  lines\n",
                                  "caf\u00e9\n"])
@pytest.mark.parametrize("name", INSERTIONS)
def test_inserted_text_is_written_as_text_mode_writes_it(installer, tmp_path, capsys, name, code):
    path = tmp_path / "host.txt"
    module_outcome, oracle_outcome = _both(installer, name, path, b"A\nB\nC\nD\nE\n", capsys,
                                           str(path), code, "B")
    assert module_outcome == oracle_outcome


# The worked results: lines before, the callable and its anchor, lines after.
WORKED_RESULTS = [
    ("add_code_after_line", "B", ["A", "B", "C"], ["A", "B", "NEW", "C"]),
    ("add_code_after_two_lines", "B", ["A", "B", "C", "D"], ["A", "B", "C", "", "NEW", "C", "D"]),
    ("add_code_after_three_lines", "A", ["A", "B", "C", "D", "E"],
     ["A", "B", "C", "D", "", "NEW", "B", "C", "D", "E"]),
    ("add_code_after_line", "Z", ["A", "B"], ["A", "B"]),
    ("add_code_after_two_lines", "Z", ["A", "B"], ["A", "B"]),
    ("add_code_after_three_lines", "Z", ["A", "B"], ["A", "B"]),
    # Only one or two lines after the anchor: those are copied.
    ("add_code_after_three_lines", "B", ["A", "B", "C", "D"], ["A", "B", "C", "D", "", "NEW", "C", "D"]),
    ("add_code_after_three_lines", "C", ["A", "B", "C", "D"], ["A", "B", "C", "D", "", "NEW", "D"]),
    # Anchor in the last line: nothing copied, the line keeps its break.
    ("add_code_after_two_lines", "C", ["A", "B", "C"], ["A", "B", "C", "", "NEW"]),
    ("add_code_after_three_lines", "C", ["A", "B", "C"], ["A", "B", "C", "", "NEW"]),
]


@pytest.mark.parametrize("implementation", ["module", "oracle"])
@pytest.mark.parametrize("name, anchor, before, after", WORKED_RESULTS)
def test_worked_results(installer, tmp_path, capsys, implementation, name, anchor, before, after):
    path = tmp_path / "host.txt"
    path.write_text("".join(line + "\n" for line in before))
    getattr(installer if implementation == "module" else oracle, name)(str(path), NEW, anchor)
    assert path.read_text().split("\n")[:-1] == after
    printed = capsys.readouterr().out
    if before == after:
        assert printed == f"Target line '{anchor}' not found in file. Code not added.\n"
    else:
        assert printed == ""


def test_line_without_break_gets_the_text_directly_after_it(installer, tmp_path):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB")
    installer.add_code_after_line(str(path), "+NEW", "B")
    assert path.read_bytes() == b"A\nB+NEW"


def test_a_second_call_inserts_again(installer, tmp_path):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB\n")
    installer.add_code_after_line(str(path), NEW, "A")
    installer.add_code_after_line(str(path), NEW, "A")
    assert path.read_bytes() == b"A\nNEW\nNEW\nB\n"


def test_missing_file_prints_one_line_and_creates_nothing(installer, tmp_path, capsys):
    path = tmp_path / "absent.html"
    for name in INSERTIONS:
        assert getattr(installer, name)(str(path), NEW, "A") is None
        assert capsys.readouterr().out == (
            f"An error occurred: [Errno 2] No such file or directory: '{path}'\n")
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", INSERTIONS)
def test_code_that_is_not_text_leaves_the_file_as_it_was(installer, tmp_path, capsys, name):
    """The transcription truncates the file before writelines refuses the piece; the module
    builds the whole text first and prints the same line without touching the file."""
    path = tmp_path / "host.txt"
    content = b"A\nB\nC\nD\nE\nF\n"
    (module_printed, module_after, module_listing), (oracle_printed, oracle_after, _) = _both(
        installer, name, path, content, capsys, str(path), 7, "A")
    assert module_printed == oracle_printed == "An error occurred: write() argument must be str, not int\n"
    assert module_after == content
    assert module_listing == ["host.txt"]
    assert oracle_after != content


@pytest.mark.parametrize("name", INSERTIONS)
def test_paths_as_path_objects_and_bytes(installer, tmp_path, capsys, name):
    for file_path in (tmp_path / "host.txt", os.fsencode(tmp_path / "host.txt")):
        module_outcome, oracle_outcome = _both(installer, name, tmp_path / "host.txt",
                                               b"A\nB\nC\n", capsys, file_path, NEW, "B")
        assert module_outcome == oracle_outcome
        assert module_outcome[0] == ""


@pytest.mark.parametrize("name", INSERTIONS)
def test_parameters_by_keyword_in_any_order(installer, tmp_path, name):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB\nC\nD\nE\n")
    getattr(installer, name)(target_line="B", file_path=str(path), code_to_add=NEW)
    by_keyword = path.read_bytes()
    path.write_bytes(b"A\nB\nC\nD\nE\n")
    getattr(installer, name)(str(path), code_to_add=NEW, target_line="B")
    assert path.read_bytes() == by_keyword != b"A\nB\nC\nD\nE\n"


@pytest.mark.parametrize("name", INSERTIONS)
@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "{}() missing required argument 'file_path' (pos 1)"),
    (("f", "c"), {}, "{}() missing required argument 'target_line' (pos 3)"),
    (("f", "c", "t", "x"), {}, "{}() takes at most 3 arguments (4 given)"),
    (("f", "c"), {"target": "t"}, "{}() missing required argument 'target_line' (pos 3)"),
    (("f", "c", "t"), {"file_path": "f"}, "{}() takes at most 3 arguments (4 given)"),
    (("f", "c"), {"target_line": "t", "x": 1}, "{}() takes at most 3 arguments (4 given)"),
    (("f",), {"file_path": "f", "target_line": "t"},
     "{}() missing required argument 'code_to_add' (pos 2)"),
])
def test_wrong_calls_get_the_interpreters_type_error(installer, tmp_path, name, args, kwargs,
                                                     message, capsys):
    with pytest.raises(TypeError) as raised:
        getattr(installer, name)(*args, **kwargs)
    assert str(raised.value) == message.format(name)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name", INSERTIONS)
def test_callables_are_plain_builtins_without_docstrings(installer, name):
    function = getattr(installer, name)
    assert type(function) is type(len)
    assert function.__module__ == "Add_strategy_Varnel"
    assert function.__doc__ is None


@pytest.mark.parametrize("raised", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("name", INSERTIONS)
def test_only_the_exception_family_is_caught(installer, tmp_path, monkeypatch, capsys, name,
                                             raised):
    """The callables use the `open` their module's namespace offers, as module code would."""
    def interrupting_open(*args, **kwargs):
        raise raised("stop")
    monkeypatch.setattr(installer, "open", interrupting_open, raising=False)
    with pytest.raises(raised):
        getattr(installer, name)(str(tmp_path / "host.txt"), NEW, "A")
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name", INSERTIONS)
def test_an_error_from_the_reading_is_printed(installer, tmp_path, monkeypatch, capsys, name):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB\n")

    class BrokenFile:
        def readlines(self):
            raise OSError(errno.EIO, "Input/output error")

        def close(self):
            closed.append(True)

    closed = []
    monkeypatch.setattr(installer, "open", lambda *args: BrokenFile(), raising=False)
    getattr(installer, name)(str(path), NEW, "A")
    assert capsys.readouterr().out == "An error occurred: [Errno 5] Input/output error\n"
    assert closed == [True]
    assert path.read_bytes() == b"A\nB\n"


def test_messages_go_through_the_print_the_namespace_offers(installer, tmp_path, monkeypatch):
    printed = []
    monkeypatch.setattr(installer, "print", lambda *args: printed.append(args), raising=False)
    installer.add_code_after_line(str(tmp_path / "none.txt"), NEW, "A")
    installer.add_code_after_line(__file__, NEW, "no line of this file holds \x00")
    assert [len(args) for args in printed] == [1, 1]
    assert printed[0][0].startswith("An error occurred: [Errno 2]")
    assert printed[1][0] == (
        "Target line 'no line of this file holds \x00' not found in file. Code not added.")


def test_a_failing_print_is_reported_by_a_second_print(installer, tmp_path, monkeypatch):
    """The not-found line is printed inside the guarded steps, so its failure is caught and
    reported like any other."""
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\n")
    printed = []

    def fragile_print(line):
        if line.startswith("Target"):
            raise ValueError("stdout is gone")
        printed.append(line)
    monkeypatch.setattr(installer, "print", fragile_print, raising=False)
    installer.add_code_after_line(str(path), NEW, "Z")
    assert printed == ["An error occurred: stdout is gone"]



class PathThatEmptiesTheKeywords:
    """A path whose first use empties the call's keyword dict, which held the only references
    to the text and the anchor."""

    def __init__(self, path, perishables, uses):
        self.path = path
        self.perishables = perishables
        self.uses = uses

    def __fspath__(self):
        self.uses.append(len(self.perishables.freed))
        if len(self.uses) == 1:
            empty_the_dicts_holding(self)
        return self.path


@pytest.mark.parametrize("name", INSERTIONS)
def test_a_path_that_empties_the_keyword_dict(installer, tmp_path, capsys, name):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB\nC\nD\nE\n")
    perishables, uses = Perishables(), []
    getattr(installer, name)(**dict(
        file_path=PathThatEmptiesTheKeywords(str(path), perishables, uses),
        code_to_add=perishables.number("code_to_add", "\nNEW\n"),
        target_line=perishables.number("target_line", "B")))
    assert capsys.readouterr().out == ""
    assert b"NEW" in path.read_bytes()
    assert len(uses) > 1 and set(uses) == {0}
    assert sorted(perishables.freed) == ["code_to_add", "target_line"]


@pytest.mark.parametrize("name", INSERTIONS)
def test_a_key_whose_comparison_deletes_an_entry(installer, tmp_path, capsys, name):
    path = tmp_path / "host.txt"
    path.write_bytes(b"A\nB\nC\nD\nE\n")
    perishables = Perishables()
    getattr(installer, name)(**{
        "file_path": str(path), "code_to_add": perishables.number("code_to_add", "\nNEW\n"),
        KeyDeletingOnCompare("target_line", doomed="code_to_add"):
            perishables.number("target_line", "B")})
    assert capsys.readouterr().out == ""
    assert b"NEW" in path.read_bytes()
    assert sorted(perishables.freed) == ["code_to_add", "target_line"]


# A character that the default encoding cannot take: the message names its position inside
# the piece being written, as writing the pieces one by one does, and the file stays as it was.

@pytest.mark.parametrize("name", INSERTIONS)
def test_an_unencodable_character_is_named_in_its_piece_and_the_file_is_kept(
        installer, tmp_path, capsys, name):
    path = tmp_path / "host.txt"
    for side in (installer, oracle):
        path.write_bytes(b"A\nB\nC\nD\nE\n")
        getattr(side, name)(str(path), "\nX\ud800\n", "B")
        if side is installer:
            assert path.read_bytes() == b"A\nB\nC\nD\nE\n"
    printed = capsys.readouterr().out.splitlines()
    assert printed[0] == printed[1] == (
        "An error occurred: 'utf-8' codec can't encode character '\\ud800' in position 2: "
        "surrogates not allowed")


def test_an_ascii_default_encoding_names_the_position_in_the_piece(tmp_path,
                                                                   import_installer_anew):
    path = tmp_path / "host.txt"
    printed = {}
    for side in ("Add_strategy_Varnel", "oracle"):
        path.write_bytes(b"A\nB\nC\n")
        run = import_installer_anew(tmp_path / "no_ui", after=textwrap.dedent(f"""
            import locale
            sys.path.insert(0, {str(SHARED_DIR)!r})
            from oracles import installer as oracle
            assert locale.getencoding() == "ANSI_X3.4-1968", locale.getencoding()
            {side}.add_code_after_line({str(path)!r}, "\\nn\\u00e9\\n", "B")
        """), env_extra={"LC_ALL": "C", "PYTHONUTF8": "0", "PYTHONCOERCECLOCALE": "0",
                         "PYTHONDONTWRITEBYTECODE": "1"})
        assert run.returncode == 0, run.stderr
        printed[side] = run.stdout.splitlines()[-1]
        if side == "Add_strategy_Varnel":
            assert path.read_bytes() == b"A\nB\nC\n"
    assert set(printed.values()) == {
        "An error occurred: 'ascii' codec can't encode character '\\xe9' in position 2: "
        "ordinal not in range(128)"}
