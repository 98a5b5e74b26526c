"""Amounts on the table are whole cents; the plug-in's are the interpreter's numbers."""


def to_cents(amount):
    """The whole number of cents of ``amount``; ValueError when it is not one."""
    cents = round(amount * 100)
    if abs(amount * 100 - cents) > 1e-6 * max(1, abs(cents)):
        raise ValueError(f"{amount!r} is not a whole number of cents")
    return cents


def form_amount(text):
    """An amount as the host's form gives it: an int when the text is one, else a float
    (infinities and NaN included, for the rules to refuse); None for a text that is no
    number."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return None


def format_cents(cents):
    sign = "-" if cents < 0 else ""
    whole, part = divmod(abs(cents), 100)
    return f"{sign}{whole}.{part:02d}"
