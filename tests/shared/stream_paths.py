"""The names of the engine's stream paths, fastest first, as VARNEL_STREAM_PATH takes them: read
from the one list that holds the paths (core/stream_path.cpp), so that the tests and the
benchmarks force each path the day it is added."""

import pathlib
import re

_LIST = pathlib.Path(__file__).resolve().parents[2] / "core" / "stream_path.cpp"

NAMES = tuple(re.findall(r'^ +\.name = "(\w+)",$', _LIST.read_text(encoding="utf-8"),
                         re.MULTILINE))
if not NAMES or NAMES[-1] != "portable":
    raise ImportError(f"{_LIST}: no list of stream paths ending with the portable one")
