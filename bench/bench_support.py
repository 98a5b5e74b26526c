"""What the bench scripts share: the --build-dir option, and the built Varnel module with the
recording host stand-ins as Dravik and sparkel. Importing it puts tests/shared on the path:
the stand-ins (hoststubs), the plain transcriptions that the ratios are measured against
(oracles) and interrupted_call, which the tests use too; the tests' own helpers stay apart.
The project's root goes on the path as well, for simhost's rules of the game, which the
transcriptions follow."""

import argparse
import os
import pathlib
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT))
sys.path.insert(0, str(ROOT / "tests" / "shared"))


def argument_parser(doc):
    """A parser described by the script's first paragraph, with --build-dir (by default
    VARNEL_BUILD_DIR, else build/)."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--build-dir", type=pathlib.Path,
                        default=pathlib.Path(os.environ.get("VARNEL_BUILD_DIR", ROOT / "build")))
    return parser


def best_time(call, repeats):
    """The shortest of `repeats` timings of call(), in seconds."""
    times = []
    for _ in range(repeats):
        began = time.perf_counter()
        call()
        times.append(time.perf_counter() - began)
    return min(times)


def load_varnel(build_dir):
    sys.path.insert(0, str(build_dir / "modules"))
    from hoststubs import Dravik, sparkel

    sys.modules["Dravik"] = Dravik
    sys.modules["sparkel"] = sparkel
    import Varnel

    return Varnel
