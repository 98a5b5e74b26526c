"""The host's texts that go into its records and its e-mail's headers (the casino, the
table, the currency, the recipient) are names: no control characters, no invisible
formatting, and no line break of any kind, which a header would carry to a line of its own."""

import unicodedata

# The Unicode categories that a name cannot hold, in the words of the refusals.
REFUSED_CATEGORIES = {"Cc": "a control character", "Cf": "a format character",
                      "Cs": "a lone surrogate", "Zl": "a line separator",
                      "Zp": "a paragraph separator"}


def refused_character(text):
    """The first character of ``text`` that a name cannot hold, as a refusal names it
    ("U+000A (a control character)"), or None."""
    for character in text:
        kind = REFUSED_CATEGORIES.get(unicodedata.category(character))
        if kind is not None:
            return f"U+{ord(character):04X} ({kind})"
    return None
