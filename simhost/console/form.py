"""The rules of the console's form. The server trusts nothing the page sends: every start and
every odds request is checked by check_form, the one set of rules the page's messages come
from, and a body must be one JSON object of texts before the rules see it."""

import json
import re

from simhost.game_rules import TABLE_STREETS
from simhost.money import form_amount, to_cents
from simhost.text_fields import refused_character

# The form's fields that the checks name, in the page's own words.
LABELS = {
    "casino": "Casino", "table": "Table", "currency": "Currency", "base_unit": "Base unit",
    "initial_balance": "Starting balance", "goal": "Profit goal", "max_loss": "Stop-loss",
    "option_menu_strategy": "Strategy", "option_menu_ST_varnel": "Street to leave open",
}
# The form's names, which go into the records and the e-mail.
NAMES = ("casino", "table", "currency")
# The form's amounts and the settings of varnel_odds' rules they keep.
AMOUNTS = {"base_unit": "base_unit", "initial_balance": "initial_balance", "goal": "goal",
           "max_loss": "max_loss"}
# A form is one JSON object of texts, at most this long; nesting beyond FORM_DEPTH is no
# form, and refused before the parser (which recurses) sees it.
FORM_BYTES = 64 * 1024
FORM_DEPTH = 2


def check_form(fields, settings, varnel_odds):
    """The form's fields (name -> text) checked as the plug-in needs them: (the run's
    settings, {}) or (None, {name: the sentence naming the field and what is wrong})."""
    if not isinstance(fields, dict):
        return None, {"form": "The form did not arrive as a set of fields."}
    text = {name: fields.get(name) for name in LABELS}
    errors = {}
    for name, label in LABELS.items():
        if not isinstance(text[name], str) or not text[name].strip():
            errors[name] = f"{label}: this field is empty."
    for name in NAMES:
        refused = name not in errors and refused_character(text[name])
        if refused:
            errors[name] = f"{LABELS[name]}: {refused} cannot be in this field."
    if "option_menu_strategy" not in errors and text["option_menu_strategy"] != "Varnel":
        errors["option_menu_strategy"] = "Strategy: the console plays Varnel only."
    street = text["option_menu_ST_varnel"]
    if "option_menu_ST_varnel" not in errors and not (
            re.fullmatch(r"[0-9]{1,2}", street) and 1 <= int(street) <= TABLE_STREETS):
        errors["option_menu_ST_varnel"] = (f"Street to leave open: choose a street from 1 to "
                                           f"{TABLE_STREETS}.")
    values = {}
    for name, setting in AMOUNTS.items():
        if name in errors:
            continue
        value = form_amount(text[name].strip())
        if value is None:
            errors[name] = f"{LABELS[name]}: {text[name]!r} is not a number."
            continue
        rule = varnel_odds.setting_refusal(setting, value)
        if rule is not None:
            errors[name] = f"{LABELS[name]} {rule}, got {text[name].strip()}."
            continue
        values[name] = value
    if "initial_balance" in values:
        try:
            to_cents(values["initial_balance"])  # the table keeps it
        except ValueError:
            errors["initial_balance"] = (f"Starting balance {text['initial_balance'].strip()} "
                                         f"is not a whole number of cents.")
    if "max_loss" in values and "initial_balance" in values and (
            values["max_loss"] > values["initial_balance"]):
        errors["max_loss"] = (f"Stop-loss {text['max_loss'].strip()} is above the starting "
                              f"balance {text['initial_balance'].strip()}: the table gives "
                              f"no credit.")
    if "base_unit" in values:
        try:
            made = settings.chips_make(values["base_unit"])
        except ValueError:
            made = False
        if not made:
            errors["base_unit"] = (f"Base unit {values['base_unit']} cannot be made from this "
                                   f"table's chips {', '.join(map(str, settings.chips))}.")
    if errors:
        return None, errors
    live_stats = fields.get("liveStats")
    return {**values, "casino": text["casino"].strip(), "table": text["table"].strip(),
            "currency": text["currency"].strip(), "street": int(street),
            "live_stats": live_stats is True or live_stats == "1"}, {}


def parse_form(text):
    """What the JSON `text` holds, or None when it nests too deep or is no JSON."""
    if nesting_depth(text) > FORM_DEPTH:
        return None
    try:
        return json.loads(text)
    except ValueError:
        return None


def nesting_depth(text):
    """How deep the arrays and objects of the JSON `text` nest. Strings are skipped whole
    (an unterminated one runs to the end), so one pass reads any text."""
    depth = deepest = 0
    for token in re.finditer(r'"(?:[^"\\]|\\.)*"?|[][{}]', text, re.DOTALL):
        if token[0] in ("[", "{"):
            depth += 1
            deepest = max(deepest, depth)
        elif token[0] in ("]", "}"):
            depth -= 1
    return deepest


def form_file_fields(run):
    """The settings form as the host saves it on Start: each field's values as a list."""
    form = {name: [str(run[name])] for name in ("casino", "table", "currency", "base_unit",
                                                "initial_balance", "goal", "max_loss")}
    form.update(option_menu_strategy=["Varnel"], option_menu_ST_varnel=[str(run["street"])])
    if run["live_stats"]:
        form["liveStats"] = ["1"]
    return form
