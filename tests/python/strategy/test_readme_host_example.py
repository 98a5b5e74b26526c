"""The README's example of a host using the plug-in, run as it stands in the README."""

import ast
import os
import re
import subprocess
import sys

from conftest import BUILD_DIR, ROOT

OUTCOMES = ("Won", "Lost", "Table Limit", "Tied")


def readme_example():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Using the plug-in from a host\n", 1)[1].split("\n## ", 1)[0]
    (code,) = re.findall(r"```python\n(.*?)```", section, re.DOTALL)
    return code


def test_the_host_example_of_the_readme_runs(tmp_path):
    """In a folder that looks like the project folder after a build: build/, simhost/ and
    installer/ as the example names them; its temporary folder inside the test's own."""
    project = tmp_path / "project"
    project.mkdir()
    for name, target in {"build": BUILD_DIR, "simhost": ROOT / "simhost",
                         "installer": ROOT / "installer"}.items():
        (project / name).symlink_to(target)
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    environment["TMPDIR"] = str(tmp_path)
    done = subprocess.run([sys.executable, "-c", readme_example()], cwd=project,
                          env=environment, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()

    page = lines[0]
    assert page.startswith(str(tmp_path)) and page.endswith(os.path.join("ui", "index.html"))
    with open(page) as edited:
        assert '<option value="Varnel">Varnel</option>' in edited.read()
    assert lines[1] in ("yes", "no")
    assert 0 <= float(lines[2]) <= 100
    assert lines[3] == "Please wait while calculating the optimal base unit ..."
    base_unit, percentage = ast.literal_eval(lines[4])
    assert base_unit in (0.1, 0.5, 1, 5, 25, 100, 500) and 0 <= percentage <= 100
    assert lines[-1] in OUTCOMES
    assert not (BUILD_DIR / "modules" / "index.html").exists()
