"""read_data_from_file and process_data against a plain Python transcription, plus what the
transcription cannot show: which file operations are made, and that the file is closed."""

import json
import os

import pytest
from support import entry_names, outcome


def read_data_from_file(file_path):
    """The steps of the module's read_data_from_file, written as plain Python."""
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        return json.load(file)


CONTENTS = {
    "empty": b"",
    "null": b"null",
    "form without the selector": b'{"strategy": "Varnel", "base_unit": "1"}',
    "selector street 7": b'{"option_menu_ST_varnel": ["7"]}',
    "selector as plain text": b'{"option_menu_ST_varnel": "12"}',
    "list": b'[{"option_menu_ST_varnel": ["3"]}]',
    "windows newlines": b'\r\n{"option_menu_ST_varnel": ["1"]}\r\n',
    "only whitespace": b" \n ",
    "cut short": b'{"option_menu_ST_varnel": ["7"',
    "two documents": b"{} {}",
    "not json": b"street=7",
    "byte order mark": b'\xef\xbb\xbf{"option_menu_ST_varnel": ["7"]}',
    "undecodable": b'{"option_menu_ST_varnel": ["\xff"]}',
    "huge number": b"1e400",
}


@pytest.fixture
def form_file(tmp_path):
    def write(content):
        path = tmp_path / "form_data.txt"
        path.write_bytes(content)
        return str(path)
    return write


@pytest.mark.parametrize("content", CONTENTS.values(), ids=CONTENTS)
def test_read_data_from_file_equals_the_transcription(varnel, form_file, content):
    path = form_file(content)
    expected = outcome(lambda: read_data_from_file(path))
    actual = outcome(lambda: varnel.read_data_from_file(path))
    assert actual == expected


@pytest.mark.parametrize("path_of", [
    pytest.param(lambda tmp: tmp / "absent.txt", id="missing file"),
    pytest.param(lambda tmp: tmp / "absent" / "form_data.txt", id="missing folder"),
    pytest.param(lambda tmp: tmp, id="a folder"),
    pytest.param(lambda tmp: None, id="None"),
    pytest.param(lambda tmp: 3.5, id="a float"),
    pytest.param(lambda tmp: str(tmp / "form_data.txt").encode(), id="bytes path"),
    pytest.param(lambda tmp: tmp / "form_data.txt", id="path object"),
])
def test_paths_behave_as_in_the_transcription(varnel, tmp_path, path_of):
    (tmp_path / "form_data.txt").write_text('{"option_menu_ST_varnel": [7]}')
    path = path_of(tmp_path)
    expected = outcome(lambda: read_data_from_file(path))
    actual = outcome(lambda: varnel.read_data_from_file(path))
    assert actual == expected


def test_a_missing_file_raises_file_not_found_and_creates_nothing(varnel, tmp_path):
    missing = tmp_path / "absent" / "form_data.txt"
    with pytest.raises(FileNotFoundError) as raised:
        varnel.read_data_from_file(str(missing))
    assert raised.value.filename == str(missing)
    assert entry_names(raised.value)[-1] == "Varnel.read_data_from_file"
    assert list(tmp_path.iterdir()) == []


class FileSpy:
    """Stands in for the built-in open: hands out the real file, wrapped so that its closing
    is seen."""

    def __init__(self):
        self.opened = []
        self.closed = 0

    def __call__(self, *args, **kwargs):
        self.opened.append((args, kwargs))
        spy = self

        class Watched:
            def __init__(self, file):
                self.file = file

            def read(self, *size):
                return self.file.read(*size)

            def close(self):
                spy.closed += 1
                self.file.close()

        return Watched(open(*args, **kwargs))


@pytest.fixture
def file_spy(varnel, monkeypatch):
    spy = FileSpy()
    # open is looked up as module code would: the module's namespace before the built-ins
    monkeypatch.setattr(varnel, "open", spy, raising=False)
    return spy


def test_an_empty_file_gives_none_without_being_opened(varnel, form_file, file_spy):
    assert varnel.read_data_from_file(form_file(b"")) is None
    assert file_spy.opened == []


@pytest.mark.parametrize("content, error", [
    (b'{"option_menu_ST_varnel": ["7"]}', None),
    (b"null", None),
    (b'{"option_menu_ST_varnel": ', json.JSONDecodeError),
    (b'["\xff"]', UnicodeDecodeError),
])
def test_a_read_file_is_opened_once_for_reading_in_text_mode_and_closed(
        varnel, form_file, file_spy, content, error):
    path = form_file(content)
    if error is None:
        varnel.read_data_from_file(path)
    else:
        with pytest.raises(error) as raised:
            varnel.read_data_from_file(path)
        assert entry_names(raised.value)[1] == "Varnel.read_data_from_file"
    assert file_spy.opened == [((path, "r"), {})]
    assert file_spy.closed == 1


def test_the_file_is_closed_also_when_json_load_cannot_be_found(
        varnel, form_file, file_spy, monkeypatch):
    monkeypatch.setattr(varnel, "json", object())
    with pytest.raises(AttributeError, match="^'object' object has no attribute 'load'$"):
        varnel.read_data_from_file(form_file(b"{}"))
    assert file_spy.closed == 1


def test_a_failing_close_after_a_failed_parse_keeps_the_parse_error_as_its_context(
        varnel, form_file, monkeypatch):
    jammed = OSError("close failed")

    class JammedFile:
        def __init__(self, path, mode):
            self.file = open(path, mode)

        def read(self, *size):
            return self.file.read(*size)

        def close(self):
            self.file.close()
            raise jammed

    monkeypatch.setattr(varnel, "open", JammedFile, raising=False)
    with pytest.raises(OSError) as raised:
        varnel.read_data_from_file(form_file(b"{"))
    assert raised.value is jammed
    assert isinstance(raised.value.__context__, json.JSONDecodeError)


def test_the_bound_modules_are_the_ones_used(varnel, form_file, monkeypatch):
    parsed = object()
    calls = []

    class Status:
        st_size = 1

    class FakeOs:
        @staticmethod
        def stat(path):
            calls.append(("stat", path))
            return Status

    class FakeJson:
        @staticmethod
        def load(file):
            calls.append(("load", type(file).__name__))
            return parsed

    monkeypatch.setattr(varnel, "os", FakeOs)
    monkeypatch.setattr(varnel, "json", FakeJson)
    path = form_file(b"anything")
    assert varnel.read_data_from_file(path) is parsed
    assert calls == [("stat", path), ("load", "TextIOWrapper")]


# --- process_data --------------------------------------------------------------------


@pytest.mark.parametrize("data", [
    {"option_menu_ST_varnel": ["7"]},
    {"option_menu_ST_varnel": None},
    {"other": 1},
    {},
    {"option_menu_ST_varnel": "12"},
], ids=repr)
def test_process_data_gives_the_selector_value_unchanged(varnel, data):
    assert varnel.process_data(data) is data.get("option_menu_ST_varnel")


def test_process_data_on_street_seven_gives_a_list_a_live_run_reads_as_seven(varnel, form_file):
    value = varnel.process_data(varnel.read_data_from_file(form_file(CONTENTS["selector street 7"])))
    assert value == ["7"]
    assert int(value[0]) == 7


def test_process_data_calls_the_get_operation_of_what_it_is_given(varnel):
    answer = object()
    asked = []

    class Form:
        def get(self, *args, **kwargs):
            asked.append((args, kwargs))
            return answer

    assert varnel.process_data(Form()) is answer
    assert asked == [(("option_menu_ST_varnel",), {})]


@pytest.mark.parametrize("data, message", [
    (None, "'NoneType' object has no attribute 'get'"),
    ([{"option_menu_ST_varnel": ["7"]}], "'list' object has no attribute 'get'"),
    ("option_menu_ST_varnel", "'str' object has no attribute 'get'"),
])
def test_process_data_without_a_get_operation_raises_attribute_error(varnel, data, message):
    with pytest.raises(AttributeError) as raised:
        varnel.process_data(data)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == "Varnel.process_data"
    assert entry_names(raised.value).count("Varnel.process_data") == 1


def test_an_error_inside_get_reaches_the_caller_unchanged(varnel):
    failure = KeyError("option_menu_ST_varnel")

    class Form:
        def get(self, key):
            raise failure

    with pytest.raises(KeyError) as raised:
        varnel.process_data(Form())
    assert raised.value is failure
    assert entry_names(raised.value)[1] == "Varnel.process_data"
