"""Loading the strategy module: its namespace, the single-load guards, failed loads, and the
look-up of bound names at the moment of use.

Fresh loads run in a new interpreter process, since a process keeps its loaded module.
"""

import builtins
import ctypes
import importlib
import importlib.util
import json
import pathlib
import random
import subprocess
import sys
import textwrap
import types

import pytest

from conftest import MODULE_DIR, ROOT, SHARED_DIR
from oracles.simulator import simulate
from support import entry_names

BOUND_NAMES = [
    "Dravik", "sparkel", "time", "random", "datetime", "os", "json",
    "read_data_from_file", "process_data", "Varnel_Strategy", "Varnel_Simulator",
    "Varnel_Percentage", "Varnel_Optimal_Base_Unit",
]
CALLABLES = BOUND_NAMES[7:]
HOST_FILES = """
def write_host_module(name):
    open(HOST_DIR + "/" + name + ".py", "w").write(f"from hoststubs.{name} import *\\n")
"""
HOST_STANDINS = "from hoststubs import Dravik, sparkel\n" \
    "sys.modules['Dravik'] = Dravik\nsys.modules['sparkel'] = sparkel\n"


def public_names(module):
    return [name for name in vars(module) if not name.startswith("__")]


def run_fresh(tmp_path, *pieces):
    """Runs the pieces of code, one after the other, in a new interpreter with the module
    folder and the stand-ins' folder on sys.path; the code prints one JSON value last, which
    is returned."""
    prelude = (f"import json, sys\nsys.path[:0] = [{str(MODULE_DIR)!r}, {str(SHARED_DIR)!r}]\n"
               f"HOST_DIR = {str(tmp_path)!r}\n")
    code = prelude + "".join(textwrap.dedent(piece) for piece in pieces)
    done = subprocess.run([sys.executable, "-I", "-c", code],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


# --- what a load leaves in the namespace ------------------------------------------------


def test_fresh_load_imports_in_order_binds_thirteen_names_and_calls_no_host_operation(tmp_path):
    loaded = run_fresh(tmp_path, HOST_FILES, """
    import importlib.abc
    import datetime as datetime_module
    from hoststubs import recorder
    for name in ("random", "json"):
        sys.modules.pop(name, None)
    write_host_module("Dravik")
    write_host_module("sparkel")
    sys.path.insert(0, HOST_DIR)
    looked_for = []

    class Watch(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            looked_for.append(name)
            return None

    sys.meta_path.insert(0, Watch())
    import Varnel
    print(json.dumps({
        "names": [n for n in vars(Varnel) if not n.startswith("__")],
        "imported": [n for n in looked_for if n in ("Dravik", "sparkel", "random", "json")],
        "modules": [getattr(Varnel, n) is sys.modules[n]
                    for n in ("Dravik", "sparkel", "time", "random", "os", "json")],
        "datetime_is_class": Varnel.datetime is datetime_module.datetime,
        "host_calls": recorder.calls,
    }))
    """)
    assert loaded == {
        "names": BOUND_NAMES,
        "imported": ["Dravik", "sparkel", "random", "json"],
        "modules": [True] * 6,
        "datetime_is_class": True,
        "host_calls": [],
    }


def test_namespace_holds_the_thirteen_names_in_order(varnel):
    assert public_names(varnel) == BOUND_NAMES
    assert varnel.__name__ == "Varnel"
    assert varnel.__doc__ is None
    assert pathlib.Path(varnel.__file__).name.startswith("Varnel.cpython-312")


@pytest.mark.parametrize("name", CALLABLES)
def test_callables_are_builtin_functions_of_the_module_without_docstrings(varnel, name):
    function = getattr(varnel, name)
    assert type(function) is types.BuiltinFunctionType
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__module__ == "Varnel"
    assert function.__self__ is varnel
    assert function.__doc__ is None
    assert function.__text_signature__ is None


# --- a second import hands back the module, never rebuilt ------------------------------


def import_again(module):
    return importlib.import_module("Varnel")


def import_after_removal(module):
    del sys.modules["Varnel"]
    return importlib.import_module("Varnel")


def reload(module):
    return importlib.reload(module)


def load_from_own_spec(module):
    module_spec = importlib.util.spec_from_file_location("Varnel", module.__file__)
    created = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(created)
    return created


@pytest.mark.parametrize("load", [import_again, import_after_removal, reload, load_from_own_spec])
def test_a_repeated_load_hands_back_the_same_module_with_its_namespace_untouched(
        varnel, monkeypatch, load):
    monkeypatch.setitem(sys.modules, "Varnel", varnel)
    rebound = object()
    varnel.time = rebound
    del varnel.json
    before = [(name, getattr(varnel, name)) for name in public_names(varnel)]

    # the import system may set the dunders again; the namespace proper stays as it was
    assert load(varnel) is varnel
    assert sys.modules["Varnel"] is varnel
    after = [(name, getattr(varnel, name)) for name in public_names(varnel)]
    assert [name for name, _ in after] == [name for name, _ in before]
    assert all(now is then for (_, now), (_, then) in zip(after, before))
    assert varnel.time is rebound


def test_the_loaded_module_outlives_every_other_reference_to_it(tmp_path):
    result = run_fresh(tmp_path, HOST_STANDINS, """
    import gc, weakref
    import Varnel
    Varnel.marker = "kept"
    alive = weakref.ref(Varnel)
    del sys.modules["Varnel"], Varnel
    gc.collect()
    still_alive = alive() is not None
    import Varnel
    print(json.dumps([still_alive, Varnel is alive(), getattr(Varnel, "marker", None)]))
    """)
    assert result == [True, True, "kept"]


# --- the guards, reached from C ---------------------------------------------------------


@pytest.fixture
def module_definition(varnel):
    """The module's PyModuleDef, as its PyInit_ function hands it to the importer."""
    library = ctypes.PyDLL(varnel.__file__)
    library.PyInit_Varnel.restype = ctypes.c_void_p
    library.PyInit_Varnel.argtypes = []
    return library.PyInit_Varnel()


def exec_definition(module, definition):
    execute = ctypes.pythonapi.PyModule_ExecDef
    execute.argtypes = [ctypes.py_object, ctypes.c_void_p]
    execute.restype = ctypes.c_int
    return execute(module, definition)


def test_exec_step_refuses_to_fill_another_module_object(varnel, module_definition):
    stranger = types.ModuleType("Varnel")
    with pytest.raises(RuntimeError) as raised:
        exec_definition(stranger, module_definition)
    assert str(raised.value) == \
        "Module 'Varnel' has already been imported. Re-initialisation is not supported."
    assert entry_names(raised.value)[-1] == "init Varnel"
    assert public_names(stranger) == []
    assert public_names(varnel) == BOUND_NAMES


def test_exec_step_on_the_loaded_module_does_nothing(varnel, module_definition):
    before = list(vars(varnel).items())
    assert exec_definition(varnel, module_definition) == 0
    assert list(vars(varnel).items()) == before


def test_create_step_hands_back_the_loaded_module(varnel, module_definition):
    from_spec = ctypes.pythonapi.PyModule_FromDefAndSpec2
    from_spec.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]
    from_spec.restype = ctypes.py_object
    api_version = 1013  # PYTHON_API_VERSION of 3.12
    assert from_spec(module_definition, varnel.__spec__, api_version) is varnel


SECOND_INTERPRETER = """
    import os, textwrap
    import _xxsubinterpreters as interpreters

    SETUP = "import sys\\nsys.path[:0] = " + repr(sys.path[:2]) + "\\n" + HOST_STANDINS
    LOAD_AND_RUN = "import Varnel\\noutcome = Varnel.Varnel_Simulator(1, 1000, 0, 200)\\n"
    GUARDED = (SETUP + "try:\\n" + textwrap.indent(LOAD_AND_RUN, "    ")
               + "except BaseException as error:\\n"
               + "    outcome = [type(error).__name__, str(error)]\\n")
    reader, writer = os.pipe()
    other = interpreters.create(isolated=False)

    def run_here():
        scope = {}
        exec(GUARDED, scope)
        return scope["outcome"]

    def run_in_other():
        interpreters.run_string(
            other, GUARDED + f"import os\\nos.write({writer}, repr(outcome).encode())\\n")
        return eval(os.read(reader, 4096).decode())
"""


@pytest.mark.parametrize("first", ["main", "second"])
def test_a_second_interpreter_of_the_process_cannot_load_the_module(tmp_path, first):
    order = "run_here, run_in_other, run_here" if first == "main" else \
        "run_in_other, run_here, run_in_other"
    outcomes = run_fresh(tmp_path, f"HOST_STANDINS = {HOST_STANDINS!r}\n", SECOND_INTERPRETER, f"""
    outcomes = [run() for run in ({order})]
    interpreters.destroy(other)
    print(json.dumps(outcomes))
    """)
    refused = ["ImportError", "Interpreter change detected - this module can only be loaded into "
               "one interpreter per process."]
    assert outcomes == ["yes", refused, "yes"]


# --- failed loads -----------------------------------------------------------------------

# (what is missing at the first load, how it becomes importable, the error it gives)
FAILED_LOADS = {
    "Dravik missing": ("", "write_host_module('Dravik'); write_host_module('sparkel')",
                       ["ModuleNotFoundError", "No module named 'Dravik'"]),
    "sparkel missing": ("write_host_module('Dravik')", "write_host_module('sparkel')",
                        ["ModuleNotFoundError", "No module named 'sparkel'"]),
    "datetime lacks its class": (
        "write_host_module('Dravik'); write_host_module('sparkel'); "
        "import types; sys.modules['datetime'] = types.ModuleType('datetime')",
        "del sys.modules['datetime']",
        ["ImportError", "cannot import name datetime"]),
    "json blocked": (
        "write_host_module('Dravik'); write_host_module('sparkel'); sys.modules['json'] = None",
        "del sys.modules['json']",
        ["ModuleNotFoundError", "import of json halted; None in sys.modules"]),
}


@pytest.mark.parametrize("case", FAILED_LOADS)
def test_a_failed_load_reports_init_varnel_forgets_the_module_and_a_later_load_succeeds(
        tmp_path, case):
    before, fix, error = FAILED_LOADS[case]
    result = run_fresh(tmp_path, HOST_FILES, f"""
    import gc, importlib, traceback, types
    import datetime as datetime_module
    sys.path.insert(0, HOST_DIR)
    {before}
    try:
        import Varnel
    except BaseException as error:
        failure = [type(error).__name__, str(error),
                   [entry.name for entry in traceback.extract_tb(error.__traceback__)]]
    gc.collect()
    alive = sum(1 for o in gc.get_objects()
                if isinstance(o, types.ModuleType) and o.__name__ == "Varnel")
    left_in_sys_modules = "Varnel" in sys.modules
    {fix}
    importlib.invalidate_caches()
    import Varnel
    print(json.dumps({{
        "failure": failure, "alive": alive, "left": left_in_sys_modules,
        "names": [n for n in vars(Varnel) if not n.startswith("__")],
        "datetime_is_class": Varnel.datetime is datetime_module.datetime,
        "answer": Varnel.Varnel_Simulator(1, 1000, 0, 200),
    }}))
    """)
    assert result["failure"][:2] == error
    assert "init Varnel" in result["failure"][2]
    assert result["failure"][2].count("init Varnel") == 1
    assert (result["alive"], result["left"]) == (0, False)
    assert result["names"] == BOUND_NAMES
    assert result["datetime_is_class"]
    assert result["answer"] == "yes"


# --- bound names are looked up at the moment of use -------------------------------------


@pytest.fixture
def form_file(tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_text('{"option_menu_ST_varnel": ["7"]}')
    return str(path)


REMOVED_NAMES = {
    "random": ("Varnel_Simulator", lambda module, path: module.Varnel_Simulator(1, 1000, 10, 200)),
    "os": ("read_data_from_file", lambda module, path: module.read_data_from_file(path)),
    "json": ("read_data_from_file", lambda module, path: module.read_data_from_file(path)),
}


@pytest.mark.parametrize("removed", REMOVED_NAMES)
def test_a_removed_name_raises_name_error_at_its_next_use(varnel, form_file, removed):
    callable_name, use = REMOVED_NAMES[removed]
    delattr(varnel, removed)
    with pytest.raises(NameError) as raised:
        use(varnel, form_file)
    assert str(raised.value) == f"name '{removed}' is not defined"
    assert entry_names(raised.value)[-1] == f"Varnel.{callable_name}"


def test_a_removed_name_that_is_not_used_on_the_path_taken_does_not_matter(varnel):
    del varnel.random
    assert varnel.Varnel_Simulator(1, 1000, 0, 200) == "yes"  # goal 0: no spin, no draw


def test_a_removed_name_falls_back_to_the_builtins(varnel, monkeypatch):
    draws = []

    class Wheel:
        @staticmethod
        def randint(low, high):
            draws.append((low, high))
            return 5

    del varnel.random
    monkeypatch.setattr(builtins, "random", Wheel, raising=False)
    assert varnel.Varnel_Simulator(1, 1000, 1, 200) == "yes"
    assert draws == [(0, 36)]


# The built-ins of the module's code are the interpreter's builtins module, whoever calls:
# a caller running with built-ins of its own (an eval with a dict of its choosing) neither
# takes them away from the callables nor gets its own functions called by them.

def run_with_builtins(code, own_builtins, **names):
    namespace = {"__builtins__": own_builtins, **names}
    exec(code, namespace)
    return namespace


def test_a_caller_without_round_and_range_still_gets_the_simulators_answer(varnel):
    random.seed(8)
    expected = simulate(1, 1000, 10, 200, randint=random.randint)
    expected_state = random.getstate()
    random.seed(8)
    namespace = run_with_builtins("answer = simulate(1, 1000, 10, 200)", {},
                                  simulate=varnel.Varnel_Simulator)
    assert namespace["answer"] == expected
    assert random.getstate() == expected_state


def test_a_callers_own_print_does_not_receive_the_wait_line(varnel, capsys):
    printed = []
    namespace = run_with_builtins(
        "estimate = estimate(1, 1000, 0, 200, False)",
        {"print": lambda *args: printed.append(args), "round": lambda *args: "the caller's"},
        estimate=varnel.Varnel_Percentage)
    assert namespace["estimate"] == 100.0
    assert printed == []
    assert capsys.readouterr().out == "Please wait while calculating the probability ...\n"


def test_a_caller_without_open_still_has_the_installer_edit(installer, tmp_path, capsys):
    path = tmp_path / "host.txt"
    path.write_text("A\nB\n")
    run_with_builtins("edit(path, '\\nNEW\\n', 'A')", {}, edit=installer.add_code_after_line,
                      path=str(path))
    assert capsys.readouterr().out == ""
    assert path.read_text() == "A\nNEW\nB\n"


def test_every_module_carries_the_package_version(varnel, installer):
    import tomllib
    import varnel_odds
    from support import run_tool

    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    assert varnel.__version__ == installer.__version__ == varnel_odds.__version__ == version
    assert run_tool("--version").stdout == f"varnel-odds {version}\n"
