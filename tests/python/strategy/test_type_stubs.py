"""The type stubs shipped beside the modules, held against the built modules.

mypy's stubtest compares every name, kind and type it can see. It cannot see the parameters of
a built-in function without a documentation string, nor modules that a module binds, so the
tests below probe those: each stub's parameter list against the module's own argument
errors, and each bound module against the stub's imports."""

import ast
import importlib
import os
import shutil
import subprocess
import sys
import types
import zipfile

import pytest

from conftest import MODULE_DIR, ROOT

# Every module with its stub in the sources; the build copies each stub into modules/.
STUBS = {
    "Varnel": ROOT / "strategy" / "Varnel.pyi",
    "Add_strategy_Varnel": ROOT / "installer" / "Add_strategy_Varnel.pyi",
    "varnel_odds": ROOT / "odds" / "varnel_odds.pyi",
}
# varnel_odds carries its signatures in its documentation strings, where stubtest reads
# them; the others' parameter lists are probed below.
PROBED = ("Varnel", "Add_strategy_Varnel")
SAMPLE_UI = ROOT / "installer" / "sample_ui"
# A keyword that names no parameter of any callable.
UNKNOWN = "no_such_parameter"


def stub_tree(module_name):
    return ast.parse(STUBS[module_name].read_text())


def public(name):
    return not name.startswith("_")


def stub_functions():
    return [(module_name, node) for module_name in PROBED
            for node in stub_tree(module_name).body
            if isinstance(node, ast.FunctionDef) and public(node.name)]


@pytest.fixture
def load(installer):
    """Imports a module by name; the installer is imported first with an empty UI folder."""
    return importlib.import_module


def test_the_build_folder_has_each_stub_beside_its_module():
    for module_name, source in STUBS.items():
        assert (MODULE_DIR / source.name).read_bytes() == source.read_bytes()
        assert list(MODULE_DIR.glob(f"{module_name}.*.so")) or \
            list(MODULE_DIR.glob(f"{module_name}.*.pyd"))


def test_stubtest_finds_no_difference(tmp_path):
    """stubtest against the built modules. Importing the installer installs, so it imports
    it with a copy of the sample UI as sys._MEIPASS; Varnel finds the simulated host."""
    ui = shutil.copytree(SAMPLE_UI, tmp_path / "ui")
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n")
    code = "\n".join(["import sys", f"sys._MEIPASS = {str(ui)!r}",
                      "from mypy.stubtest import main", "sys.exit(main())"])
    environment = dict(os.environ, MYPYPATH=str(MODULE_DIR), PYTHONPATH=os.pathsep.join(
        map(str, [MODULE_DIR, ROOT / "simhost", ROOT])))
    done = subprocess.run([sys.executable, "-c", code, *STUBS, "--mypy-config-file",
                           str(config)], cwd=tmp_path, env=environment, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"no issues found in {len(STUBS)} modules" in done.stdout
    assert 'value="Varnel"' in (ui / "index.html").read_text()
    assert not (MODULE_DIR / "index.html").exists()


@pytest.mark.parametrize("module_name", STUBS)
def test_the_stub_names_every_attribute_and_each_bound_module(load, module_name):
    module = load(module_name)
    declared, imported = set(), {}
    for node in stub_tree(module_name).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            for alias in node.names:
                if alias.asname == alias.name:     # a re-export: `import os as os`
                    declared.add(alias.name)
                    imported[alias.name] = (getattr(node, "module", None), alias.name)
    at_run_time = {name for name in vars(module)
                   if not (name.startswith("__") and name.endswith("__"))}
    assert {name for name in declared if public(name)} == at_run_time

    annotations = {node.target.id: ast.unparse(node.annotation)
                   for node in stub_tree(module_name).body if isinstance(node, ast.AnnAssign)}
    for name, value in vars(module).items():
        if name in imported:
            origin, attribute = imported[name]
            expected = (importlib.import_module(attribute) if origin is None
                        else getattr(importlib.import_module(origin), attribute))
            assert value is expected, name
        elif isinstance(value, types.ModuleType) and name in at_run_time:
            assert annotations.get(name) == "ModuleType", name


def argument_error(function, *args, **kwargs):
    with pytest.raises(TypeError) as raised:
        function(*args, **kwargs)
    return str(raised.value)


def reports_missing(message, name, index):
    """Whether an argument error reports parameter `index`, `name`, as the one missing: by its
    name (the interpreter's argument parser) or by the count before it (the module's own)."""
    return f"'{name}' (pos {index + 1})" in message or f"({index} given)" in message


@pytest.mark.parametrize("module_name, node", stub_functions(),
                         ids=[f"{module}.{node.name}" for module, node in stub_functions()])
def test_each_stub_parameter_list_is_the_callables(load, module_name, node):
    """The stub's names, order and kinds, told by the module's own argument errors. With the
    first k parameters given by position and the others by keyword but one, that one is
    reported missing; a parameter the stub names wrongly or out of order would be reported
    first. With every parameter given and one unknown keyword more, the unknown keyword is
    reported (unless the callable counts its arguments before it reads their names), and a
    parameter the stub makes positional-only refuses its keyword. None of these calls gets
    past its arguments."""
    arguments = node.args
    assert not (arguments.vararg or arguments.kwarg or arguments.kwonlyargs
                or arguments.defaults)
    parameters = [(argument.arg, True) for argument in arguments.posonlyargs] + \
                 [(argument.arg, False) for argument in arguments.args]
    function = getattr(load(module_name), node.name)
    values = [object() for _ in parameters]
    message = argument_error(function, *values, object())
    assert f"{node.name}()" in message and "argument" in message, message

    for given in range(len(parameters) + 1):
        by_keyword = list(enumerate(parameters))[given:]
        for left_out, (name, _) in by_keyword:
            keywords = {other: object() for index, (other, _) in by_keyword if index != left_out}
            if any(only for index, (_, only) in by_keyword if index != left_out):
                continue    # refused as a whole below
            message = argument_error(function, *values[:given], **keywords)
            assert reports_missing(message, name, left_out), (left_out, message)

        keywords = {name: object() for _, (name, _) in by_keyword}
        message = argument_error(function, *values[:given], **keywords, **{UNKNOWN: None})
        if any(only for _, (_, only) in by_keyword) or all(only for _, only in parameters):
            assert UNKNOWN not in message, message
        else:
            assert UNKNOWN in message or "at most" in message, message


# A host's own code as a type checker reads it with the wheel installed.
HOST_CODE = """
import Add_strategy_Varnel
import Varnel

reveal_type(Varnel.Varnel_Simulator(1, 1000, 100, 200))
reveal_type(Varnel.Varnel_Percentage(1, 1000, 100, 200, quiet=True))
reveal_type(Add_strategy_Varnel.base_path)
Varnel.Varnel_Percentage(1, 1000, 100, 200)
"""


@pytest.mark.heavy
def test_the_wheel_carries_each_stub_beside_its_module(tmp_path):
    """pip's wheel (what pip install . installs), built as on a machine without GoogleTest,
    and mypy reading a host's code with that wheel installed."""
    environment = dict(os.environ, PIP_CONFIG_FILE=os.devnull)
    built = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-deps", "--no-build-isolation",
         "--wheel-dir", str(tmp_path), f"--config-settings=build-dir={tmp_path / 'build'}",
         "--config-settings=cmake.define.CMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
        env=environment, capture_output=True, text=True, timeout=900)
    assert built.returncode == 0, built.stdout + built.stderr
    (wheel,) = tmp_path.glob("varnel-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        for module_name, source in STUBS.items():
            assert archive.read(source.name) == source.read_bytes()
            assert archive.read(f"{module_name}-stubs/__init__.pyi") == source.read_bytes()
            assert any(name.startswith(f"{module_name}.") and name.endswith((".so", ".pyd"))
                       and "/" not in name for name in names), names

    host = tmp_path / "host"
    subprocess.run([getattr(sys, "_base_executable", sys.executable), "-m", "venv",
                    "--without-pip", str(host)], check=True, timeout=120)
    host_python = host / "bin" / "python"
    subprocess.run([sys.executable, "-m", "pip", "--python", str(host_python), "install",
                    "--quiet", "--no-deps", str(wheel)], env=environment, check=True,
                   timeout=300)
    (tmp_path / "host_code.py").write_text(HOST_CODE)
    (tmp_path / "mypy.ini").write_text("[mypy]\n")
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(tmp_path / "mypy.ini"),
         "--cache-dir", os.devnull, "--python-executable", str(host_python), "host_code.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=300)
    lines = checked.stdout.splitlines()
    assert 'host_code.py:5: note: Revealed type is "Literal[\'yes\'] | Literal[\'no\']"' in lines
    assert 'host_code.py:6: note: Revealed type is "float"' in lines
    assert 'host_code.py:7: note: Revealed type is "str"' in lines
    (missing,) = [line for line in lines if ": error: " in line]
    assert missing.startswith("host_code.py:8: error: Missing positional argument \"quiet\"")


# A host script that uses every form the modules accept, and one that gets each wrong.
ACCEPTED = """
from decimal import Decimal
from fractions import Fraction

import Add_strategy_Varnel
import Varnel
import varnel_odds

for amount in (1, 0.5, Decimal("0.5"), Fraction(1, 2)):
    Varnel.Varnel_Simulator(amount, 1000, 100, 200)
    Varnel.Varnel_Percentage(amount, Decimal(1000), Fraction(100), 200.0, True)
    Varnel.Varnel_Optimal_Base_Unit("C", "T", "EUR", amount, 100, 200)
for street in (7, 7.0, Decimal(7), 0):
    Varnel.Varnel_Strategy("C", "T", "EUR", Decimal("0.1"), 500, 20, 200, street,
                           "player@example.org", "v1", True)
odds = varnel_odds.odds(0.1, 500, 20.0, 200, table_max=300, multiplier=12)
quantiles = odds[6]
if quantiles is not None:
    median: int = quantiles[0]
choice = varnel_odds.best_base_unit([0.1, 1], 500, 20, 200)
versions: list[str] = [Varnel.__version__, Add_strategy_Varnel.__version__,
                       varnel_odds.__version__]
"""
REJECTED = """
import Varnel
import varnel_odds

Varnel.Varnel_Simulator("1", 1000, 100, 200)
Varnel.Varnel_Strategy("C", "T", "EUR", 1, 500, 20, 200, "7", "to", "v1", True)
varnel_odds.odds(1, 1000, 100, 200, multiplier=2.5)
number: int = Varnel.__version__
median = varnel_odds.odds(1, 1000, 100, 200)[6][0]  # None where they cost too much
"""


@pytest.mark.parametrize("code, errors", [(ACCEPTED, []), (REJECTED, [5, 6, 7, 8, 9])],
                         ids=["accepted", "rejected"])
def test_mypy_reads_host_code_against_the_stubs(tmp_path, code, errors):
    (tmp_path / "host_code.py").write_text(code)
    (tmp_path / "mypy.ini").write_text("[mypy]\n")
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(tmp_path / "mypy.ini"),
         "--cache-dir", os.devnull, "host_code.py"],
        cwd=tmp_path, env=dict(os.environ, MYPYPATH=str(MODULE_DIR)), capture_output=True,
        text=True, timeout=300)
    reported = [int(line.split(":")[1]) for line in checked.stdout.splitlines()
                if ": error: " in line]
    assert reported == errors, checked.stdout
