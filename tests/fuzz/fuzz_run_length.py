#!/usr/bin/env python3
"""varnel_odds.run_length, the spins by which 50 %, 90 % and 99 % of the runs have ended, over
its argument space and its budget max_state_spins. Where the runs are few and short it is held
against the spin-by-spin chain of plain Python (oracles.odds_chain.ended_by_spin, exact
whole numbers); everywhere against odds(), whose spins_quantiles are the same numbers where
its own budget lets it compute them, and against the rules: settings that
setting_refusal refuses are refused, a budget refuses only settings estimated beyond it, and
the quantiles are ordered whole numbers. Solves are kept cheap by the multiplier
(fuzzing.cheap_solve), the chain to some 10^5 state-spins."""

import re

from fuzzing import amount, cheap_solve, outcome, run

import varnel_odds
from oracles.odds_chain import QUANTILE_SHARES, ended_by_spin

SETTINGS = ("base_unit", "initial_balance", "goal", "max_loss")
BUDGET_REFUSAL = re.compile(r"the run length's quantiles would take about ([0-9]+) steps "
                            r"over [0-9]+ states, more than the ([0-9]+) allowed")
CHAIN_STATE_SPINS = 10**5
# How far the module's sums of probabilities, in doubles, may lie from the exact shares: a
# quantile within this of its share may come out a spin either side.
SHARE_TOLERANCE = 1e-9


def chain_quantiles(settings, multiplier):
    """For each quantile, the range of spin counts that sums in doubles may give: from the
    first count at which the exact share of the ended runs is within SHARE_TOLERANCE below
    the quantile's share to the first at which it is that far above. None where the chain
    would follow more than CHAIN_STATE_SPINS."""
    shares = [float(share) for share in QUANTILE_SHARES]
    lowest, highest = [None] * len(shares), [None] * len(shares)
    state_spins = 0
    for spins, (ended, whole, states) in enumerate(ended_by_spin(*settings,
                                                                 multiplier=multiplier)):
        ended_share = ended / whole
        for at, share in enumerate(shares):
            if lowest[at] is None and ended_share >= share - SHARE_TOLERANCE:
                lowest[at] = spins
            if highest[at] is None and ended_share >= share + SHARE_TOLERANCE:
                highest[at] = spins
        if highest[-1] is not None:
            return list(zip(lowest, highest))
        state_spins += states
        if state_spins > CHAIN_STATE_SPINS:
            return None


def check_quantiles(quantiles, arguments, table_max, multiplier):
    assert type(quantiles) is tuple and len(quantiles) == 3, (arguments, quantiles)
    assert all(type(spins) is int for spins in quantiles), (arguments, quantiles)
    assert 0 <= quantiles[0] <= quantiles[1] <= quantiles[2], (arguments, quantiles)
    for setting, value in zip(SETTINGS, arguments):
        assert varnel_odds.setting_refusal(setting, value) is None, (arguments, setting)
    odds = varnel_odds.odds(*arguments, table_max, multiplier=multiplier)
    assert odds.spins_quantiles in (None, quantiles), (arguments, odds, quantiles)
    # The amounts as the module takes them: the float value of each int or float.
    settings = [float(value) for value in arguments]
    ranges = chain_quantiles((*settings, None if table_max is None else float(table_max)),
                             multiplier)
    if ranges is not None:
        assert all(low <= spins <= high for spins, (low, high) in zip(quantiles, ranges)), \
            (arguments, table_max, multiplier, quantiles, ranges)


def one_input(bytes_in):
    import atheris
    data = atheris.FuzzedDataProvider(bytes_in)
    arguments = [amount(data, small=True) for _ in range(4)]
    table_max = amount(data) if data.ConsumeBool() else None
    multiplier = data.ConsumeIntInRange(0, 22) if data.ConsumeBool() else amount(data)
    budget = data.PickValueInList(["none", "none", "small", "large", "any"])
    keywords = {"multiplier": multiplier}
    if budget == "small":
        keywords["max_state_spins"] = data.ConsumeIntInRange(-1, 10**4)
    elif budget == "large":
        keywords["max_state_spins"] = data.ConsumeIntInRange(0, 2**62)
    elif budget == "any":
        keywords["max_state_spins"] = amount(data)
    if not cheap_solve(arguments[0], arguments[2], arguments[3], multiplier):
        return
    result = outcome(varnel_odds.run_length, *arguments, table_max, **keywords)
    if result[0] == "returns":
        check_quantiles(result[1], arguments, table_max, multiplier)
        return
    assert result[1] in (ValueError, TypeError), (arguments, keywords, result)
    if refusal := BUDGET_REFUSAL.fullmatch(result[2]):
        estimate, allowed = map(int, refusal.groups())
        assert allowed == keywords.get("max_state_spins") and estimate > allowed, \
            (arguments, keywords, result)


if __name__ == "__main__":
    run(one_input)
