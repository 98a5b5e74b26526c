#!/usr/bin/env python3
"""varnel_odds.odds and best_base_unit over their argument space. The cheap oracle is the
rules themselves: settings that setting_refusal refuses are refused, and a result is a
probability distribution (each probability in [0, 1], their sum within 1e-12 of 1). Solves
are kept cheap by the multiplier (fuzzing.cheap_solve): a call takes some dozens of
milliseconds at most under the sanitizers."""

import math

from fuzzing import amount, cheap_solve, outcome, run

import varnel_odds

SETTINGS = ("base_unit", "initial_balance", "goal", "max_loss")


def check_odds(result, arguments):
    if result[0] == "raises":
        assert result[1] in (ValueError, TypeError), (arguments, result)
        return
    odds = result[1]
    chances = (odds.p_goal, odds.p_stop_loss, odds.p_table_limit)
    assert all(0 <= chance <= 1 for chance in chances), (arguments, chances)
    assert abs(math.fsum(chances) - 1) <= 1e-12, (arguments, chances)
    for setting, value in zip(SETTINGS, arguments):
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            assert varnel_odds.setting_refusal(setting, value) is None, (arguments, setting)


def one_input(bytes_in):
    import atheris
    data = atheris.FuzzedDataProvider(bytes_in)
    arguments = [amount(data, small=True) for _ in range(4)]
    table_max = amount(data) if data.ConsumeBool() else None
    multiplier = data.ConsumeIntInRange(0, 22) if data.ConsumeBool() else amount(data)
    if data.ConsumeBool():
        if cheap_solve(arguments[0], arguments[2], arguments[3], multiplier):
            check_odds(outcome(varnel_odds.odds, *arguments, table_max, multiplier=multiplier),
                       arguments)
        return
    candidates = [amount(data, small=True) for _ in range(data.ConsumeIntInRange(0, 4))]
    if all(cheap_solve(candidate, arguments[2], arguments[3], multiplier)
           for candidate in candidates):
        result = outcome(varnel_odds.best_base_unit, candidates, *arguments[1:], table_max,
                         multiplier=multiplier)
        if result[0] == "raises":
            assert result[1] in (ValueError, TypeError), (candidates, arguments, result)
        else:
            choice = result[1]
            assert any(choice.base_unit is candidate for candidate in candidates) or \
                choice.base_unit is None, (candidates, choice)
            assert 0 <= choice.p_goal <= 1, choice


if __name__ == "__main__":
    run(one_input)
