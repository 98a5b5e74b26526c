"""The rules of the game, read from the one place that names them, core/game_rules.hpp:
TABLE_STREETS, COVERED_STREETS, STREET_PAYOUT and STAKE_GROWTH."""

import ast
import pathlib
import re

_HEADER = pathlib.Path(__file__).resolve().parent.parent / "core" / "game_rules.hpp"
_CONSTANT = re.compile(r"^inline constexpr int (\w+) = ([^;\[\]]+);$", re.MULTILINE)


def _read_constants(text):
    constants = {}
    for name, expression in _CONSTANT.findall(text):
        tree = ast.parse(expression, mode="eval")
        allowed = (ast.Expression, ast.BinOp, ast.Constant, ast.Name, ast.Load, ast.Add,
                   ast.Sub, ast.Mult)
        if not all(isinstance(node, allowed) for node in ast.walk(tree)):
            raise ValueError(f"{_HEADER}: {name} = {expression} is not integer arithmetic")
        constants[name.upper()] = eval(compile(tree, str(_HEADER), "eval"),
                                       {"__builtins__": {}},
                                       {key.lower(): value for key, value in constants.items()})
    return constants


_RULES = _read_constants(_HEADER.read_text(encoding="utf-8"))
TABLE_STREETS = _RULES["TABLE_STREETS"]
COVERED_STREETS = _RULES["COVERED_STREETS"]
STREET_PAYOUT = _RULES["STREET_PAYOUT"]
STAKE_GROWTH = _RULES["STAKE_GROWTH"]
