"""capi's process-wide statics under several interpreters: a module that used them from a
second interpreter gets a RuntimeError, not the first interpreter's objects. (varnel_odds,
which several interpreters may load, keeps what it holds in module state; its own test runs
it in a subinterpreter.) The probe module that the build makes for this test runs in a fresh
process, so that the main interpreter is the first to claim the statics."""

import subprocess
import sys
import textwrap

from conftest import BUILD_DIR


def test_a_second_interpreter_is_refused_the_statics_of_the_first():
    script = textwrap.dedent(f"""
        import _xxsubinterpreters as interpreters, os, sys
        sys.path.insert(0, {str(BUILD_DIR / "probes")!r})
        import statics_probe
        assert statics_probe.interned_name() == "statics_probe"
        assert statics_probe.builtin_len() is len
        read_end, write_end = os.pipe()
        interpreter = interpreters.create(isolated=True)
        interpreters.run_string(interpreter, "\\n".join([
            "import os, sys",
            f"sys.path.insert(0, {{sys.path[0]!r}})",
            "import statics_probe",
            "answers = []",
            "for call in (statics_probe.interned_name, statics_probe.builtin_len):",
            "    try:",
            "        answers.append(repr(call()))",
            "    except RuntimeError as error:",
            "        answers.append(str(error))",
            f"os.write({{write_end}}, '\\\\n'.join(answers).encode())",
        ]))
        interpreters.destroy(interpreter)
        os.close(write_end)
        print(os.fdopen(read_end).read())
        assert statics_probe.interned_name() == "statics_probe"
    """)
    finished = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=60)
    assert finished.returncode == 0, finished.stderr
    refusal = ("this module keeps objects of interpreter 0 and cannot use them in interpreter "
               "1; load it into that one interpreter only")
    assert finished.stdout.splitlines() == [refusal, refusal]

