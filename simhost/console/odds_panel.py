"""What the console's odds panel shows for a checked form, and the bound past which a solve
is the tool's work rather than the panel's."""

from simhost.game_rules import STAKE_GROWTH
from simhost.odds_text import FASTER_GROWTH, money, percent, profit_or_loss

# The largest span, in level-1 wins (each raises the balance by the base unit) between the
# stop-loss and the goal, that an odds request solves: a request costs about 0.6 us a step
# (bench/console_latency.py), some 60 ms and 10 MB at this bound, so the figures follow the
# player's typing. A larger span is the tool's work.
QUICK_STEPS = 100_000
# The headline's bands: a P(goal) from GOOD_P_GOAL up reads as good, one below POOR_P_GOAL as
# poor, and between them as even, about a coin's toss.
GOOD_P_GOAL = 0.6
POOR_P_GOAL = 0.4


def goal_band(p_goal):
    """How the headline P(goal) reads: "good", "even" or "poor"."""
    if p_goal >= GOOD_P_GOAL:
        return "good"
    return "poor" if p_goal < POOR_P_GOAL else "even"


def result_kind(expected_final_balance, initial_balance):
    """"profit", "loss" or "even", as the expected result per run words it (to the cent)."""
    difference = round(expected_final_balance - initial_balance, 2)
    return "even" if difference == 0 else "profit" if difference > 0 else "loss"


def lattice_steps(base_unit, run):
    """About how many balances the solver models for `run` at `base_unit`: one for each
    level-1 win between the stop-loss and the goal."""
    return (run["goal"] + run["max_loss"]) / base_unit


def tool_command(base_units, run, settings):
    """The varnel-odds command that weighs `base_units` at `run`'s settings and this table."""
    units = " ".join(f"--base-unit {unit}" for unit in base_units)
    return (f"varnel-odds {units} --balance {run['initial_balance']} --goal {run['goal']} "
            f"--stop-loss {run['max_loss']} --table-max {settings.street_limit} --percent")


def too_many_steps(run, settings):
    """The panel's refusal for `run`'s own base unit past QUICK_STEPS, or None."""
    if lattice_steps(run["base_unit"], run) <= QUICK_STEPS:
        return None
    return (f"These settings span more than {QUICK_STEPS} steps of the base unit between "
            f"the stop-loss and the goal, too many to solve as you type; their odds: "
            f"{tool_command([run['base_unit']], run, settings)}")


def table_time(seconds):
    """A stretch of table time as a player reads it: "45 s", "12 min", "2 h 05 min"."""
    minutes = round(seconds / 60)
    if minutes == 0:
        return f"{round(seconds)} s"
    hours, minutes = divmod(minutes, 60)
    return f"{hours} h {minutes:02d} min" if hours else f"{minutes} min"


def session_length(spins_quantiles, seconds_a_spin):
    """The odds panel's lines on how long a run lasts, from odds().spins_quantiles (the spins
    by which 50, 90 and 99 % of the runs have ended), in spins and in table time."""
    if spins_quantiles is None:
        return {"length": "not counted for settings this long",
                "length_time": "not counted for settings this long"}
    half, most, _ = spins_quantiles
    if most == 0:
        return {"length": "every run ends before its first spin", "length_time": "none"}
    return {"length": f"half of the runs end within {half} spins, 90 % within {most}",
            "length_time": f"{table_time(half * seconds_a_spin)} and "
                           f"{table_time(most * seconds_a_spin)} of table time, at "
                           f"{seconds_a_spin:g} s a spin"}


def odds_summary(run, settings, base_units, varnel_odds):
    """What the odds panel shows for the checked settings `run`, at this table's street
    limit: the three chances, the expected result and spins, the "what if" line of a growth
    one step faster, and the best base unit among those of `base_units` that are quick to
    solve (the others named with the tool's command)."""
    shared = (run["initial_balance"], run["goal"], run["max_loss"], settings.street_limit)
    try:
        odds = varnel_odds.odds(run["base_unit"], *shared)
    except ValueError as refusal:
        return {"refusal": str(refusal)}
    summary = {
        "p_goal": percent(odds.p_goal), "p_goal_band": goal_band(odds.p_goal),
        "p_stop_loss": percent(odds.p_stop_loss),
        "p_table_limit": percent(odds.p_table_limit),
        "expected": profit_or_loss(odds.expected_final_balance, run["initial_balance"]),
        "expected_kind": result_kind(odds.expected_final_balance, run["initial_balance"]),
        "expected_spins": f"about {odds.expected_spins:.0f} spins",
        **session_length(odds.spins_quantiles, settings.round_length),
        "street_limit": money(settings.street_limit),
    }
    try:
        what_if = varnel_odds.odds(run["base_unit"], *shared, multiplier=FASTER_GROWTH)
    except ValueError as refusal:
        summary["what_if"] = f"x{FASTER_GROWTH}: none, {refusal}"
    else:
        result = profit_or_loss(what_if.expected_final_balance, run["initial_balance"])
        summary["what_if"] = (f"x{FASTER_GROWTH}: P(goal) {percent(what_if.p_goal)}, {result} "
                              f"(x{STAKE_GROWTH}: {summary['expected']})")
    quick = [unit for unit in base_units if lattice_steps(unit, run) <= QUICK_STEPS]
    slow = [unit for unit in base_units if unit not in quick]
    best_lines = []
    if quick:
        try:
            best = varnel_odds.best_base_unit(quick, *shared)
        except ValueError as refusal:
            best_lines.append(f"none, {refusal}")
        else:
            best_lines.append(f"{best.base_unit} with P(goal) {percent(best.p_goal)} "
                              f"among {', '.join(map(str, quick))}")
    if slow:
        best_lines.append(f"{', '.join(map(str, slow))}: too many steps to solve as you type, "
                          f"{tool_command(slow, run, settings)}")
    summary["best_base_unit"] = "; ".join(best_lines)
    return summary
