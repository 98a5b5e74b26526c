"""What the console's season panel shows: a checked form played for a number of sessions in a
row, each from the bankroll the one before left, at this table's street limit."""

import re

from simhost.odds_text import money, percent, profit_or_loss

SESSIONS_FIELD = "season_sessions"
SESSIONS_LABEL = "Sessions"
MOST_SESSIONS = 10_000  # varnel_odds.season's own bound
# The fan chart needs no more points than it has pixels across: the sessions it draws.
CHART_POINTS = 200


def check_sessions(fields):
    """The sessions field of `fields` (the form's fields) checked as the form checks its own:
    (sessions, None) or (None, the sentence naming the field and what is wrong)."""
    text = fields.get(SESSIONS_FIELD) if isinstance(fields, dict) else None
    if not isinstance(text, str) or not text.strip():
        return None, f"{SESSIONS_LABEL}: this field is empty."
    text = text.strip()
    if not re.fullmatch(r"[0-9]{1,6}", text):
        return None, f"{SESSIONS_LABEL}: {text!r} is not a whole number."
    if not 1 <= int(text) <= MOST_SESSIONS:
        return None, (f"{SESSIONS_LABEL} must be a whole number from 1 to {MOST_SESSIONS}, "
                      f"got {text}.")
    return int(text), None


def charted_sessions(sessions):
    """The sessions the fan chart draws: every one up to CHART_POINTS, else CHART_POINTS of
    them evenly spread, the last always among them."""
    if sessions <= CHART_POINTS:
        return list(range(1, sessions + 1))
    return sorted({round(sessions * point / CHART_POINTS) for point in range(1, CHART_POINTS + 1)})


def season_summary(run, sessions, settings, varnel_odds):
    """The season panel's figures for the checked settings `run` over `sessions` sessions:
    the three chances, the expected final bankroll, and the fan chart's rows (the session,
    then the bankroll after it at 5, 25, 50, 75 and 95 %), the start as session 0."""
    start = run["initial_balance"]
    try:
        season = varnel_odds.season(run["base_unit"], start, run["goal"], run["max_loss"],
                                    sessions, settings.street_limit)
    except ValueError as refusal:
        return {"refusal": str(refusal)}
    quantiles = season.bankroll_quantiles
    return {
        "sessions": sessions,
        "p_every_won": percent(season.p_every_session_won),
        "p_ahead": percent(season.p_ahead),
        "p_ruined": percent(season.p_ruined),
        "expected": (f"{money(season.expected_final_bankroll)}, "
                     f"{profit_or_loss(season.expected_final_bankroll, start, per_run=False)} "
                     f"over the season"),
        "start": start,
        "chart": [[0, *[start] * 5]] + [[session, *quantiles[session - 1]]
                                        for session in charted_sessions(sessions)],
        "street_limit": money(settings.street_limit),
    }
