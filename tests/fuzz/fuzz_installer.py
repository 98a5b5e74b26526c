#!/usr/bin/env python3
"""The installer's five callables over file texts and markers, each held against its plain
transcription: the same printed lines, the same end (return or exception), and the same
bytes in the file afterwards. Where the new text cannot be encoded, the transcription has
already truncated the file and written part of it; the module checks the text first and
leaves the file as it was, which is what is checked then."""

import contextlib
import io
import os
import sys
import tempfile

from fuzzing import outcome, run

from oracles import installer as oracle

with tempfile.TemporaryDirectory() as _empty_ui:
    sys._MEIPASS = _empty_ui  # the import installs into this empty folder: it edits nothing
    try:
        import Add_strategy_Varnel as installer
    finally:
        del sys._MEIPASS

FOLDER = tempfile.mkdtemp(prefix="fuzz_installer_")
PIECES = ["<div", "</div>", "{", "}", "\n", "  ", "option", "Varnel", "é", "\x00", "\r\n",
          "\ud800", ";"]
CALLABLES = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
             "delete_blocks_from_html_file", "delete_blocks_from_js_file"]


def text(data, length):
    """A text of pieces that matter to the callables and of any characters."""
    parts = []
    for _ in range(data.ConsumeIntInRange(0, length)):
        parts.append(data.PickValueInList(PIECES) if data.ConsumeBool()
                     else data.ConsumeUnicodeNoSurrogates(data.ConsumeIntInRange(1, 8)))
    return "".join(parts)


def played(module, name, path, content, arguments):
    with open(path, "wb") as file:
        file.write(content)
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = outcome(getattr(module, name), path, *arguments)
    with open(path, "rb") as file:
        return result, printed.getvalue(), file.read()


def one_input(bytes_in):
    import atheris
    data = atheris.FuzzedDataProvider(bytes_in)
    name = data.PickValueInList(CALLABLES)
    content = text(data, 30).encode("utf-8", "surrogatepass")
    if name.startswith("add_"):
        arguments = (text(data, 6), text(data, 3))
    elif data.ConsumeBool():
        arguments = ([text(data, 2) for _ in range(data.ConsumeIntInRange(0, 3))],)
    else:
        arguments = (text(data, 2),)  # a str is a sequence of one-character markers
    path = os.path.join(FOLDER, "host.txt")
    actual = played(installer, name, path, content, arguments)
    expected = played(oracle, name, path, content, arguments)
    if "codec can't encode" in expected[1]:
        expected = (*expected[:2], content)
    assert actual == expected, (name, content, arguments, actual, expected)


if __name__ == "__main__":
    run(one_input)
