"""What the console's map shows: P(goal) over a grid of goals and stop-losses around the
form's own, so that the player sees where the settings stand among their neighbours."""

from simhost.money import to_cents
from simhost.odds_text import money, percent, profit_or_loss

# Each side of the form's value, in steps of about an eighth of it: a grid of 9 x 9 that
# reaches half and one and a half times the form's goal and stop-loss.
SIDE_STEPS = 4
STEP_FRACTION = 8


def around(value, base_unit):
    """2 * SIDE_STEPS + 1 amounts from `value` up and down (none below 0, then more above),
    `value` among them, a whole number of base units apart (at least one)."""
    unit = to_cents(base_unit)
    cents = round(value * 100, 6)  # 0.3 * 100 is 30.000000000000004
    step = max(1, round(cents / STEP_FRACTION / unit)) * unit
    lowest = -min(SIDE_STEPS, int(cents // step))
    return [(cents + k * step) / 100 for k in range(lowest, lowest + 2 * SIDE_STEPS + 1)]


def cell_title(goal, max_loss, odds, start):
    return (f"goal {money(goal)}, stop-loss {money(max_loss)}: P(goal) {percent(odds.p_goal)}, "
            f"P(stop-loss) {percent(odds.p_stop_loss)}, P(table limit) "
            f"{percent(odds.p_table_limit)}, {profit_or_loss(odds.expected_final_balance, start)}, "
            f"about {odds.expected_spins:.0f} spins")


def solver_refusal(varnel_odds, run, start, goal, max_loss, settings):
    """The solver's sentence for a cell that the map left empty."""
    try:
        varnel_odds.odds(run["base_unit"], start, goal, max_loss, settings.street_limit)
    except ValueError as refusal:
        return str(refusal)
    raise RuntimeError(f"odds_map left out goal {goal}, stop-loss {max_loss}, which odds() solves")


def map_summary(run, settings, varnel_odds):
    """The map for the checked settings `run` at this table's street limit: its goals (rows)
    and stop-losses (columns), and per cell P(goal) with a title of its figures, or the
    reason the cell is refused (a stop-loss above the starting balance: no credit)."""
    start = run["initial_balance"]
    goals = around(run["goal"], run["base_unit"])
    max_losses = around(run["max_loss"], run["base_unit"])
    try:
        grid = varnel_odds.odds_map(run["base_unit"], start, goals, max_losses,
                                    settings.street_limit)
    except ValueError as refusal:
        return {"refusal": str(refusal)}
    rows = []
    for goal, cells in zip(goals, grid):
        row = []
        for max_loss, odds in zip(max_losses, cells):
            if max_loss > start:
                refusal = f"stop-loss {money(max_loss)} is above the starting balance"
            elif odds is None:
                refusal = solver_refusal(varnel_odds, run, start, goal, max_loss, settings)
            else:
                row.append({"p_goal": percent(odds.p_goal), "share": odds.p_goal,
                            "title": cell_title(goal, max_loss, odds, start)})
                continue
            row.append({"refused": f"goal {money(goal)}, stop-loss {money(max_loss)}: "
                                   f"{refusal}"})
        rows.append(row)
    return {"goals": goals, "max_losses": max_losses, "goal": run["goal"],
            "max_loss": run["max_loss"], "cells": rows}
