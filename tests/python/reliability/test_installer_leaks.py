"""Every path through the installer's callables, repeated: no new objects are left behind
and the references to the module and its bound objects stay as they were."""

import contextlib
import gc
import io
import sys

ROUNDS = 1000


def every_path(installer, folder):
    path = str(folder / "host.txt")
    missing = str(folder / "missing.txt")
    with open(path, "w") as file:
        file.write("A\nB\nC\nD\nE\n")
    installer.add_code_after_line(path, "\nN\n", "B")
    installer.add_code_after_two_lines(path, "\nN\n", "B")
    installer.add_code_after_three_lines(path, "\nN\n", "D")
    installer.add_code_after_line(path, "\nN\n", "not there")
    installer.add_code_after_line(path, 5, "A")
    installer.add_code_after_two_lines(path, "x", 5)
    installer.add_code_after_three_lines(missing, "x", "A")
    installer.delete_blocks_from_html_file(path, ["N"])
    installer.delete_blocks_from_js_file(path, ("B",))
    for args in [(path, [5]), (missing, ["x"]), (path, 5), (path,), ()]:
        try:
            installer.delete_blocks_from_js_file(*args)
        except (TypeError, OSError):
            pass
    try:
        installer.add_code_after_line(path, "x")
    except TypeError:
        pass


def test_no_leaks_on_any_path(installer, tmp_path):
    watched = (installer, installer.os, installer.code1, print, open)
    with contextlib.redirect_stdout(io.StringIO()):
        for _ in range(ROUNDS // 10):
            every_path(installer, tmp_path)
        gc.collect()
        blocks = sys.getallocatedblocks()
        references = [sys.getrefcount(obj) for obj in watched]
        for _ in range(ROUNDS):
            every_path(installer, tmp_path)
        gc.collect()
    # A leak on any path would leave at least one block per round.
    assert sys.getallocatedblocks() - blocks < ROUNDS // 2
    assert [sys.getrefcount(obj) for obj in watched] == references
