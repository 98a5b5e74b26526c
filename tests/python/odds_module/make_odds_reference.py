"""Writes odds_reference.json: varnel_odds.odds() for each of test_odds_module.SETTINGS, as
the bit-for-bit test reads it. Run it only when the solver's figures change on purpose, and
say why in the commit.

    .venv/bin/python tests/python/odds_module/make_odds_reference.py [BUILD_DIR]
"""

import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
BUILD_DIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else HERE.parents[2] / "build")
sys.path[:0] = [str(BUILD_DIR / "modules"), str(HERE), str(HERE.parent),
                str(HERE.parents[1] / "shared")]

import varnel_odds  # noqa: E402
from test_odds_module import REFERENCE, SETTINGS, arguments_of, as_reference  # noqa: E402

REFERENCE.write_text(json.dumps([as_reference(varnel_odds.odds(*arguments_of(settings)))
                                 for settings in SETTINGS]) + "\n")
