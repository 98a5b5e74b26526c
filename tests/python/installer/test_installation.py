"""Importing the installer: the installation on the sample host UI, where it finds the UI
files, what it binds, and the guards that let it load once per process.

Each import runs in a fresh interpreter, since the module loads once per process."""

import json
import os
import pathlib
import shutil

import pytest

from oracles import installer as oracle

SAMPLE_UI = pathlib.Path(__file__).resolve().parents[3] / "installer" / "sample_ui"
REINIT_MESSAGE = ("Module 'Add_strategy_Varnel' has already been imported. "
                  "Re-initialisation is not supported.")
INTERPRETER_MESSAGE = ("Interpreter change detected - this module can only be loaded into one "
                       "interpreter per process.")


@pytest.fixture
def ui(tmp_path):
    """A copy of the sample host UI."""
    folder = tmp_path / "ui"
    shutil.copytree(SAMPLE_UI, folder)
    return folder


def text_lines(code):
    """The lines of one of the installer's texts, without its leading and closing breaks."""
    return code.split("\n")[1:-1]


def first_index(lines, anchor):
    return next(i for i, line in enumerate(lines) if anchor in line)


def html_after_one_run(lines):
    """The result table for index.html: the option after the option-anchor line; after the
    input-anchor line and its closing line, an empty line, the selector and the closing line
    again."""
    option = first_index(lines, oracle.OPTION_ANCHOR)
    lines = lines[:option + 1] + text_lines(oracle.CODE1) + lines[option + 1:]
    closing = first_index(lines, oracle.INPUT_ANCHOR) + 1
    return (lines[:closing + 1] + [""] + text_lines(oracle.CODE2) + [lines[closing]]
            + lines[closing + 1:])


def js_after_one_run(lines):
    """The result table for scripts.js: the call line after the call-anchor line; after the
    reset-anchor line and its three closing lines, an empty line, the function and the three
    closing lines again."""
    call = first_index(lines, oracle.CALL_ANCHOR)
    lines = lines[:call + 1] + text_lines(oracle.CODE3) + lines[call + 1:]
    reset = first_index(lines, oracle.RESET_ANCHOR)
    closing = lines[reset + 1:reset + 4]
    return lines[:reset + 4] + [""] + text_lines(oracle.CODE4) + closing + lines[reset + 4:]


def expected(file_name, runs):
    lines = (SAMPLE_UI / file_name).read_text().split("\n")[:-1]
    after_one_run = html_after_one_run if file_name == "index.html" else js_after_one_run
    for _ in range(runs):
        lines = after_one_run(lines)
    return "".join(line + os.linesep for line in lines).encode()


def assert_installed(folder, runs):
    assert (folder / "index.html").read_bytes() == expected("index.html", runs)
    assert (folder / "scripts.js").read_bytes() == expected("scripts.js", runs)
    assert (folder / "styles.css").read_bytes() == (SAMPLE_UI / "styles.css").read_bytes()
    assert sorted(os.listdir(folder)) == ["index.html", "scripts.js", "styles.css"]


def test_sample_ui_holds_each_anchor_where_the_installation_needs_it():
    html = (SAMPLE_UI / "index.html").read_text().split("\n")
    option = first_index(html, oracle.OPTION_ANCHOR)
    assert html[option].endswith(oracle.OPTION_ANCHOR)
    assert 'id="option_menu_strategy"' in html[option - 4]
    input_line = first_index(html, oracle.INPUT_ANCHOR)
    assert html[input_line + 1] == " " * 36 + "</div>"
    js = (SAMPLE_UI / "scripts.js").read_text().split("\n")
    reset = first_index(js, oracle.RESET_ANCHOR)
    assert [line.strip() for line in js[reset + 1:reset + 4]] == ["}", "});", "}"]
    assert ".hidden" in (SAMPLE_UI / "styles.css").read_text()


def test_one_run_adds_exactly_the_four_texts(ui, import_installer_anew):
    run = import_installer_anew(ui)
    assert (run.returncode, run.stdout, run.stderr) == (0, "", "")
    assert_installed(ui, runs=1)


def test_a_second_run_in_a_new_process_doubles_them(ui, import_installer_anew):
    for runs in (1, 2):
        run = import_installer_anew(ui)
        assert (run.returncode, run.stdout, run.stderr) == (0, "", "")
    assert_installed(ui, runs=2)


@pytest.mark.parametrize("frozen", [True, False], ids=["_MEIPASS set", "_MEIPASS unset"])
def test_ui_folder(tmp_path, import_installer_anew, installer, frozen):
    """With sys._MEIPASS the files come from that folder, else from the module file's folder."""
    module_folder = tmp_path / "app"
    unpack_folder = tmp_path / "unpacked"
    shutil.copytree(SAMPLE_UI, module_folder)
    shutil.copytree(SAMPLE_UI, unpack_folder)
    shutil.copy2(installer.__file__, module_folder)
    module_file = module_folder / os.path.basename(installer.__file__)
    run = import_installer_anew(unpack_folder if frozen else None, module_dir=module_folder,
                                after="m = Add_strategy_Varnel; "
                                      "print(m.__file__, m.base_path, m.file_path_html, m.file_path_js)")
    assert run.returncode == 0, run.stderr
    chosen, untouched = (unpack_folder, module_folder) if frozen else (module_folder, unpack_folder)
    assert run.stdout.split() == [str(module_file), str(chosen), str(chosen / "index.html"),
                                  str(chosen / "scripts.js")]
    assert (chosen / "index.html").read_bytes() == expected("index.html", 1)
    assert (chosen / "scripts.js").read_bytes() == expected("scripts.js", 1)
    for name in ("index.html", "scripts.js"):
        assert (untouched / name).read_bytes() == (SAMPLE_UI / name).read_bytes()


@pytest.mark.parametrize("missing, kept", [("scripts.js", "index.html"),
                                           ("index.html", "scripts.js")])
def test_a_missing_file_gives_two_error_lines_and_the_other_file_is_edited(
        ui, import_installer_anew, missing, kept):
    (ui / missing).unlink()
    run = import_installer_anew(ui)
    assert run.returncode == 0, run.stderr
    error = f"An error occurred: [Errno 2] No such file or directory: '{ui / missing}'"
    assert run.stdout.splitlines() == [error, error]
    assert (ui / kept).read_bytes() == expected(kept, 1)
    assert not (ui / missing).exists()


def test_an_option_line_without_its_trailing_blank_is_not_matched(ui, import_installer_anew):
    html = ui / "index.html"
    html.write_text(html.read_text().replace(oracle.OPTION_ANCHOR, oracle.OPTION_ANCHOR.rstrip()))
    run = import_installer_anew(ui)
    assert run.stdout.splitlines() == [
        f"Target line '{oracle.OPTION_ANCHOR}' not found in file. Code not added."]
    assert "Varnel</option>" not in html.read_text()
    assert 'id="option_menu_ST_varnel_container"' in html.read_text()
    assert (ui / "scripts.js").read_bytes() == expected("scripts.js", 1)


def test_the_namespace_in_order(installer):
    names = [name for name in vars(installer) if not name.startswith("__")]
    assert names == ["os", "sys", "add_code_after_line", "add_code_after_two_lines",
                     "add_code_after_three_lines", "delete_blocks_from_html_file",
                     "delete_blocks_from_js_file", "code1", "code2", "code3", "code4",
                     "base_path", "file_path_html", "file_path_js"]
    assert installer.os is os and installer.sys is __import__("sys")
    assert installer.__doc__ is None


def test_the_four_texts_byte_for_byte(installer):
    assert (installer.code1, installer.code2, installer.code3, installer.code4) == (
        oracle.CODE1, oracle.CODE2, oracle.CODE3, oracle.CODE4)
    assert len(text_lines(installer.code2)) == 16 and len(text_lines(installer.code4)) == 14


def test_a_second_import_and_a_reload_give_the_loaded_module_and_edit_nothing(
        ui, import_installer_anew):
    run = import_installer_anew(ui, after="\n".join([
        "import importlib",
        "first = Add_strategy_Varnel",
        "import Add_strategy_Varnel",
        "print(Add_strategy_Varnel is first, importlib.reload(first) is first)",
    ]))
    assert (run.returncode, run.stdout, run.stderr) == (0, "True True\n", "")
    assert_installed(ui, runs=1)


def test_an_import_after_removal_from_sys_modules_is_refused(ui, import_installer_anew):
    run = import_installer_anew(ui, after="\n".join([
        "import traceback",
        "first = Add_strategy_Varnel",
        "del sys.modules['Add_strategy_Varnel']",
        "try:",
        "    import Add_strategy_Varnel",
        "except RuntimeError as error:",
        "    print(str(error))",
        "    print(traceback.extract_tb(error.__traceback__)[-1].name)",
        "print('Add_strategy_Varnel' in sys.modules, first.code1 is not None)",
    ]))
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [REINIT_MESSAGE, "init Add_strategy_Varnel", "False True"]
    assert_installed(ui, runs=1)


def test_a_second_interpreter_is_refused(ui, import_installer_anew):
    run = import_installer_anew(ui, after="\n".join([
        "import _xxsubinterpreters as interpreters",
        "second = interpreters.create(isolated=False)",
        "try:",
        "    interpreters.run_string(second, 'import Add_strategy_Varnel')",
        "except interpreters.RunFailedError as error:",
        "    print(str(error))",
        "interpreters.destroy(second)",
    ]))
    assert run.returncode == 0, run.stderr
    [reported] = run.stdout.splitlines()
    assert "ImportError" in reported and reported.endswith(f": {INTERPRETER_MESSAGE}")
    assert_installed(ui, runs=1)


def test_a_failed_installation_is_forgotten_and_a_later_import_installs(ui,
                                                                        import_installer_anew):
    run = import_installer_anew(None, before="\n".join([
        "import traceback",
        "sys._MEIPASS = 5",
        "try:",
        "    import Add_strategy_Varnel",
        "except TypeError as error:",
        "    print(str(error))",
        "    print([entry.name for entry in traceback.extract_tb(error.__traceback__)][-2:])",
        f"sys._MEIPASS = {str(ui)!r}",
    ]), after="print(Add_strategy_Varnel.base_path)")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "expected str, bytes or os.PathLike object, not int",
        "['init Add_strategy_Varnel', 'join']", str(ui)]
    assert_installed(ui, runs=1)


def test_insertion_callables_report_and_the_run_goes_on(ui, import_installer_anew):
    """Undecodable UI files: each insertion prints its own line, the import succeeds."""
    for name in ("index.html", "scripts.js"):
        (ui / name).write_bytes(b"\xff" + (ui / name).read_bytes())
    run = import_installer_anew(ui, after="print(json.dumps(Add_strategy_Varnel.base_path))",
                                before="import json")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 5 and json.loads(lines[-1]) == str(ui)
    assert all(line.startswith("An error occurred: 'utf-8' codec can't decode byte 0xff")
               for line in lines[:4])
