"""What can be checked here of .github/workflows/wheels.yml, which runs only where GitHub
has Windows: the file is YAML and a workflow by GitHub's schema (check-jsonschema's copy),
its actions are pinned, every file of the project that a step runs exists, every step that
is not Windows-only is run on Linux by CI (.ci/run or scripts/wheel runs the same command),
cibuildwheel (the version the workflow installs) reads pyproject.toml's settings as the cp312
win_amd64 build alone, and its test packages are pinned as in requirements-test.txt.
scripts/wheel runs it.

    python tests/wheel/check_workflow.py [WORKFLOW]"""

import importlib.metadata
import pathlib
import re
import subprocess
import sys
import tomllib

import yaml

ROOT = pathlib.Path(__file__).resolve().parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "wheels.yml"
# The project's files that a command names, as the workflow and cibuildwheel write them.
PROJECT_FILE = re.compile(r"(?:\{project\}/)?((?:scripts|tests)/[\w./-]+)")


def failures(path=WORKFLOW):
    """What is wrong with the workflow file at `path`, a sentence each."""
    workflow = yaml.safe_load(path.read_text(encoding="utf-8"))  # YAML at all, or raises
    schema = subprocess.run([sys.executable, "-m", "check_jsonschema", "--builtin-schema",
                             "vendor.github-workflows", str(path)],
                            capture_output=True, text=True)
    if schema.returncode != 0:
        yield f"not a workflow by GitHub's schema:\n{schema.stdout}{schema.stderr}"
        return
    cibuildwheel = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["cibuildwheel"]
    tried_on_linux = (ROOT / ".ci" / "run").read_text() + (ROOT / "scripts" / "wheel").read_text()
    commands = [cibuildwheel["test-command"]]  # scripts/wheel runs it in its test environment
    for name, job in workflow["jobs"].items():
        windows_only = job["runs-on"].startswith("windows")
        for step in job["steps"]:
            if "uses" in step:
                if not re.fullmatch(r"[\w-]+/[\w-]+@v\d+", step["uses"]):
                    yield f"{name}: action {step['uses']} is not pinned to a major version"
                continue
            commands.append(step["run"])
            for file in PROJECT_FILE.findall(step["run"]):
                if windows_only and file not in tried_on_linux:
                    yield f"{name}: {file} is run on Windows but not by CI on Linux"
            if not windows_only and step["run"].strip() not in tried_on_linux.splitlines():
                yield f"{name}: {step['run']!r} is not a command of .ci/run or scripts/wheel"
    for command in commands:
        for file in PROJECT_FILE.findall(command):
            if not (ROOT / file).is_file():
                yield f"{command!r} runs {file}, which the project does not have"
    identifiers = subprocess.run(
        [sys.executable, "-m", "cibuildwheel", "--print-build-identifiers", "--platform",
         "windows", str(ROOT)], capture_output=True, text=True, cwd=ROOT)
    if identifiers.stdout.split() != ["cp312-win_amd64"]:
        yield f"cibuildwheel would build {identifiers.stdout.split()}{identifiers.stderr}"
    used = importlib.metadata.version("cibuildwheel")
    if re.findall(r"cibuildwheel==([\w.]+)", path.read_text(encoding="utf-8")) != [used]:
        yield f"the workflow does not install cibuildwheel {used}, which read the settings here"
    pins = (ROOT / "requirements-test.txt").read_text().splitlines()
    for requirement in cibuildwheel["test-requires"]:
        if requirement not in pins:
            yield f"cibuildwheel's test package {requirement} is not pinned as in requirements-test.txt"


def main(path=WORKFLOW):
    found = list(failures(path))
    for failure in found:
        print("check_workflow:", failure, file=sys.stderr)
    if found:
        sys.exit(1)
    print(f"check_workflow: {path} checked")


if __name__ == "__main__":
    main(*map(pathlib.Path, sys.argv[1:]))
