"""The past runs as the console lists and exports them, from the host's records: dates as
YYYY-MM-DD, and each run's profit beside its balances."""

import csv
import datetime
import io

# The fields of a past run, in the order of the list's and the CSV's columns.
FIELDS = ("id", "date", "casino", "table", "base_unit", "initial_balance", "goal", "max_loss",
          "street", "final_balance", "profit", "result", "duration")
AMOUNTS = {"base_unit", "initial_balance", "goal", "max_loss", "final_balance", "profit"}


def iso_date(text):
    """The plug-in's DD/MM/YYYY as YYYY-MM-DD; any other value as it is."""
    try:
        return datetime.datetime.strptime(text, "%d/%m/%Y").date().isoformat()
    except (TypeError, ValueError):
        return text


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def past_run(record):
    """One run of the host's records (a row by column name) with the console's fields; a
    value the host kept as text stays text, a missing one None."""
    final, initial = record["final_balance"], record["initial_balance"]
    return {"id": record["id"], "date": iso_date(record["date"]), "casino": record["casino"],
            "table": record["table_name"], "base_unit": record["base_unit"],
            "initial_balance": initial, "goal": record["goal"],
            "max_loss": record["max_loss"], "street": record["street"],
            "final_balance": final,
            "profit": round(final - initial, 2) if is_number(final) and is_number(initial)
            else None,
            "result": record["result"], "duration": record["duration"]}


def csv_cell(name, value):
    if value is None:
        return ""
    if name in AMOUNTS and is_number(value):
        return f"{value:.2f}"
    return str(value)


def runs_csv(records):
    """The runs of `records`, oldest first, as CSV text: a heading row of FIELDS, amounts
    with two decimals, missing values empty."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\r\n")
    writer.writerow(FIELDS)
    for record in records:
        run = past_run(record)
        writer.writerow([csv_cell(name, run[name]) for name in FIELDS])
    return text.getvalue()
