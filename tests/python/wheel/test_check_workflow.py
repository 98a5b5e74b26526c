"""tests/wheel/check_workflow.py, the checks of the Windows workflow that this machine
cannot run: the workflow as committed passes, and each kind of fault in a copy is named."""

import importlib.util

import pytest
import yaml

from conftest import ROOT

FOUND = importlib.util.spec_from_file_location("check_workflow",
                                               ROOT / "tests" / "wheel" / "check_workflow.py")
check_workflow = importlib.util.module_from_spec(FOUND)
FOUND.loader.exec_module(check_workflow)
WORKFLOW = check_workflow.WORKFLOW.read_text(encoding="utf-8")


def test_the_workflow_passes():
    assert list(check_workflow.failures()) == []


# Each fault as a change of the workflow's text, and words of the sentence naming it.
FAULTS = {
    "not YAML": ("jobs:\n", "jobs: [\n", None),
    "not a workflow": ("    runs-on: ubuntu-24.04", "    runs_on: ubuntu-24.04",
                       "not a workflow by GitHub's schema"),
    "an unpinned action": ("actions/checkout@v4", "actions/checkout@main",
                           "windows: action actions/checkout@main is not pinned"),
    "a file the project lacks": ("tests/wheel/units.py", "tests/wheel/unit.py",
                                 "runs tests/wheel/unit.py, which the project does not have"),
    "a Windows step CI does not try": ("tests/wheel/units.py", "tests/windows/compare_tool.py",
                                       "windows: tests/windows/compare_tool.py is run on "
                                       "Windows but not by CI on Linux"),
    "a Linux step CI does not run": ("run: bash scripts/wheel", "run: bash scripts/demo",
                                     "manylinux: 'bash scripts/demo' is not a command"),
    "another cibuildwheel": ("cibuildwheel==4.3.5", "cibuildwheel==4.0.0",
                             "the workflow does not install cibuildwheel 4.3.5"),
}


@pytest.mark.parametrize("change", FAULTS.values(), ids=FAULTS)
def test_each_fault_is_named(tmp_path, change):
    old, new, sentence = change
    assert WORKFLOW.count(old) >= 1
    broken = tmp_path / "wheels.yml"
    broken.write_text(WORKFLOW.replace(old, new, 1), encoding="utf-8")
    if sentence is None:
        with pytest.raises(yaml.YAMLError):
            list(check_workflow.failures(broken))
    else:
        found = list(check_workflow.failures(broken))
        assert [failure for failure in found if sentence in failure], found
