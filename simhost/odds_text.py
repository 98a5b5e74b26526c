"""The odds as the demo and the console word them: probabilities in percent, amounts to the
cent, a run's expected result as a player says it."""

from simhost.game_rules import STAKE_GROWTH

# The "what if" growth beside the strategy's own: one step faster.
FASTER_GROWTH = STAKE_GROWTH + 1
BREAK_EVEN = "break even"


def money(amount):
    return f"{amount:.2f}"


def percent(probability):
    """A probability (a fraction of 1, as varnel_odds gives it) in percent: "72.30 %"."""
    return f"{100 * probability:.2f} %"


def profit_or_loss(expected_final_balance, initial_balance, per_run=True):
    """The expected result of one run: "profit 1.20 per run", "loss 23.49 per run" or "break
    even" (without ``per_run``: the word and the amount)."""
    difference = round(expected_final_balance - initial_balance, 2)
    if difference == 0:
        return BREAK_EVEN
    word = "profit" if difference > 0 else "loss"
    return f"{word} {money(abs(difference))}" + (" per run" if per_run else "")


def expected_result(expected_final_balance, initial_balance):
    """The expected result as a sentence says it: "expected loss 23.49 per run", "expected
    to break even"."""
    result = profit_or_loss(expected_final_balance, initial_balance)
    return "expected to break even" if result == BREAK_EVEN else f"expected {result}"
