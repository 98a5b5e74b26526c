"""The installer's two removal callables against the plain transcription, file by file."""

import gc
import os

import pytest

from oracles import installer as oracle
from support import empty_the_dicts_holding

HTML = "delete_blocks_from_html_file"
JS = "delete_blocks_from_js_file"


def lines(*texts):
    return "".join(text + "\n" for text in texts).encode()


# (case, callable, file content or None for a missing file, start markers)
CASES = [
    ("html: marker div, plain lines, closing div", HTML,
     lines("<p>before</p>", '<div id="m" class="hidden">', "text", "more text", "</div>", "<p>after</p>"),
     ['id="m"']),
    ("html: nested divisions under one marker", HTML,
     lines("a", '<div id="m">', "  <div>", "  </div>", "</div>", "b"), ['id="m"']),
    ("html: marker line opens and closes", HTML,
     lines("a", '<div id="m"></div>', "b", "</div>", "c"), ['id="m"']),
    ("html: marker on an option line without div", HTML,
     lines("<select>", '<option value="x">x</option>', "</select>", "</div>"), ['value="x"']),
    ("html: marker inside a block restarts the count", HTML,
     lines('<div id="outer">', '  <div id="inner">', "  </div>", "  <p>kept</p>", "</div>", "end"),
     ['id="outer"', 'id="inner"']),
    ("html: block never closed", HTML,
     lines("a", '<div id="m">', "  <div>", "  </div>", "b"), ['id="m"']),
    ("html: <div at the start of a longer tag", HTML,
     lines('<div id="m">', "  <divider>", "  </div>", "</div>", "after"), ['id="m"']),
    ("html: tokens inside attribute values and text", HTML,
     lines('<div id="m" title="<div">', "</div>", "</div>", "x"), ['id="m"']),
    ("html: closing before opening on the marker line", HTML,
     lines("</div><div id='m'>", "b", "c"), ["id='m'"]),
    ("html: several blocks, several markers", HTML,
     lines('<div id="a">', "</div>", "keep 1", '<div id="b">', "<div></div>", "</div>", "keep 2",
           '<div id="a">', "</div>"),
     ['id="a"', 'id="b"']),
    ("html: the installer's own selector", HTML,
     oracle.CODE2.encode() + lines(" " * 36 + "</div>", "<p>after</p>"),
     ["option_menu_ST_varnel_container"]),
    ("html: empty marker list", HTML, lines("<div>", "</div>"), []),
    ("html: a text as the marker list", HTML, lines("<div>", "x", "</div>", "b", "</div>"), "xy"),
    ("html: tuple of markers", HTML, lines("a", "<div m>", "</div>", "b"), ("m>",)),
    ("html: marker line without tokens is a block of one line", HTML, lines("m", "<div>"), ["m"]),
    ("html: CR LF and CR line ends", HTML, b"a\r\n<div m>\r</div>\nb\r\n", ["m"]),
    ("html: no final line break", HTML, b"a\n<div m>\n</div>", ["m"]),
    ("html: empty file", HTML, b"", ["m"]),
    ("html: no line holds a marker", HTML, lines("a", "b"), ["zz"]),
    ("html: undecodable text", HTML, b"a\n\xff\n", ["m"]),
    ("html: a marker that is not text", HTML, lines("a", "b"), [5]),
    ("html: markers that cannot be iterated", HTML, lines("a"), 5),
    ("html: missing file", HTML, None, ["m"]),
    ("js: function through its closing brace", JS,
     lines("var a = 1;", "function toggleVarnelOptions() {", "    if (x) {", "        y();",
           "    } else {", "        z();", "    }", "}", "var b = 2;"),
     ["function toggleVarnelOptions"]),
    ("js: one-line call without braces", JS,
     lines("f();", "toggleVarnelOptions();", "g();"), ["toggleVarnelOptions();"]),
    ("js: the installer's own toggle function", JS,
     oracle.CODE4.encode() + lines("        }", "    });", "}", "after();"),
     ["function toggleVarnelOptions"]),
    ("js: braces in strings and comments count", JS,
     lines("function f() {", "  s = '}';", "  t();", "}", "u();"), ["function f"]),
    ("js: marker inside a block restarts the count", JS,
     lines("function outer() {", "  function inner() {", "  }", "  kept();", "}", "end();"),
     ["function outer", "function inner"]),
    ("js: block never closed", JS, lines("a();", "function f() {", "  b();"), ["function f"]),
    ("js: empty marker list", JS, lines("{", "}"), []),
    ("js: a text as the marker list", JS, lines("ab {", "}", "c"), "b"),
    ("js: missing file", JS, None, ["f"]),
]


def _outcome(implementation, name, path, content, start_markers):
    if path.exists():
        path.unlink()
    if content is not None:
        path.write_bytes(content)
    try:
        result = getattr(implementation, name)(str(path), start_markers)
    except Exception as error:
        result = (type(error), str(error))
    after = path.read_bytes() if path.exists() else None
    return result, after, sorted(os.listdir(path.parent))


@pytest.mark.parametrize("case, name, content, start_markers", CASES,
                         ids=[case for case, *_ in CASES])
def test_same_result_and_bytes_as_the_transcription(installer, tmp_path, capsys, case, name,
                                                    content, start_markers):
    path = tmp_path / "host.txt"
    module_outcome = _outcome(installer, name, path, content, start_markers)
    oracle_outcome = _outcome(oracle, name, path, content, start_markers)
    assert module_outcome == oracle_outcome
    assert capsys.readouterr().out == ""


# Cases whose result is worth stating outright, not only as equal to the transcription's.
@pytest.mark.parametrize("name, before, start_markers, after", [
    (HTML, ["<div id='m' class='hidden'>", "x", "</div>", "after"], ["id='m'"], ["after"]),
    (HTML, ["<div m>", "<div>", "</div>", "</div>", "after"], ["m"], ["after"]),
    (HTML, ["<div m></div>", "after"], ["m"], ["after"]),
    (HTML, ["<option m>", "after"], ["m"], ["after"]),
    (HTML, ["<div outer>", "<div inner>", "</div>", "</div>", "after"], ["outer", "inner"],
     ["</div>", "after"]),
    (HTML, ["a", "<div m>", "b"], ["m"], ["a"]),
    (JS, ["function f() {", "} else {", "}", "after"], ["function f"], ["after"]),
    (JS, ["f();", "after"], ["f();"], ["after"]),
])
def test_blocks_removed(installer, tmp_path, name, before, start_markers, after):
    path = tmp_path / "host.txt"
    path.write_bytes(lines(*before))
    assert getattr(installer, name)(str(path), start_markers) is None
    assert path.read_bytes() == lines(*after)


@pytest.mark.parametrize("name", [HTML, JS])
def test_missing_file_raises_and_creates_nothing(installer, tmp_path, name):
    path = tmp_path / "absent.html"
    with pytest.raises(FileNotFoundError) as raised:
        getattr(installer, name)(str(path), ["m"])
    assert str(raised.value) == f"[Errno 2] No such file or directory: '{path}'"
    assert raised.value.filename == str(path)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", [HTML, JS])
def test_unchanged_file_is_still_rewritten(installer, tmp_path, name):
    path = tmp_path / "host.txt"
    path.write_bytes(b"a\r\nb\r\n")
    getattr(installer, name)(str(path), [])
    assert path.read_bytes() == os.linesep.join(["a", "b", ""]).encode()


@pytest.mark.parametrize("name, kind", [(HTML, "HTML"), (JS, "JavaScript")])
def test_docstrings(installer, name, kind):
    doc = getattr(installer, name).__doc__
    assert f"in an {kind} file" in doc or f"in a {kind} file" in doc
    assert f":param file_path: Path to the {kind} file." in doc
    assert ":param start_markers: List of start markers that signify the beginning of a block" in doc
    closing = "corresponding closing tag" if name == HTML else "next closing brace"
    assert closing in doc


@pytest.mark.parametrize("name", [HTML, JS])
def test_parameters_by_position_or_keyword(installer, tmp_path, name):
    path = tmp_path / "host.txt"
    for call in (lambda: getattr(installer, name)(str(path), ["m"]),
                 lambda: getattr(installer, name)(start_markers=["m"], file_path=str(path)),
                 lambda: getattr(installer, name)(str(path), start_markers=["m"])):
        path.write_bytes(lines("a", "<div m {>", "</div> }", "b"))
        call()
        assert path.read_bytes() == lines("a", "b")


@pytest.mark.parametrize("name", [HTML, JS])
@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "{}() missing required argument 'file_path' (pos 1)"),
    (("f",), {}, "{}() missing required argument 'start_markers' (pos 2)"),
    (("f", [], 3), {}, "{}() takes at most 2 arguments (3 given)"),
    (("f", []), {"markers": []}, "{}() takes at most 2 arguments (3 given)"),
])
def test_wrong_calls_get_the_interpreters_type_error(installer, name, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        getattr(installer, name)(*args, **kwargs)
    assert str(raised.value) == message.format(name)


@pytest.mark.parametrize("name", [HTML, JS])
def test_errors_carry_a_traceback_entry_for_the_callable(installer, tmp_path, name):
    with pytest.raises(FileNotFoundError) as raised:
        getattr(installer, name)(str(tmp_path / "absent"), [])
    assert raised.traceback[-1].name == f"Add_strategy_Varnel.{name}"


# --- Python code that changes what the call works on while it runs ------------------------

FIRST_LINE = "<div id='first line of the host file'>\n"


class MarkersThatEmptyTheLines:
    """Markers whose first iteration empties the list of the file's lines, which Python code
    can reach through gc.get_objects()."""

    def __init__(self):
        self.emptied = False

    def __iter__(self):
        if not self.emptied:
            self.emptied = True
            for found in gc.get_objects():
                if type(found) is list and found and type(found[0]) is str \
                        and found[0] == FIRST_LINE:
                    found.clear()
        return iter(["zzz"])


class MarkersThatEmptyTheKeywords:
    """Markers that empty the call's keyword dict, which held the only reference to them."""

    def __init__(self, freed, iterations):
        self.freed = freed
        self.iterations = iterations

    def __iter__(self):
        self.iterations.append(len(self.freed))
        if len(self.iterations) == 1:
            empty_the_dicts_holding(self)
        return iter(["m"])

    def __del__(self):
        self.freed.append("start_markers")


@pytest.mark.parametrize("name", [HTML, JS])
def test_markers_that_empty_the_lines_read(installer, tmp_path, name):
    path = tmp_path / "host.txt"
    content = (FIRST_LINE + "a\nb {\n}\n").encode()
    outcomes = [_outcome(side, name, path, content, MarkersThatEmptyTheLines())
                for side in (installer, oracle)]
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][1] == FIRST_LINE.encode()  # the loop ends with the list


@pytest.mark.parametrize("name", [HTML, JS])
def test_markers_that_empty_the_keyword_dict(installer, tmp_path, name):
    path = tmp_path / "host.txt"
    path.write_bytes(lines("a", "<div m {>", "</div> }", "b"))
    freed, iterations = [], []
    getattr(installer, name)(**dict(file_path=str(path),
                                    start_markers=MarkersThatEmptyTheKeywords(freed, iterations)))
    assert path.read_bytes() == lines("a", "b")
    assert iterations == [0, 0, 0, 0]  # one per line, none after the markers were freed
    assert freed == ["start_markers"]
