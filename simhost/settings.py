"""The simulated table's settings: table.toml beside this file, a config file of the same
shape over it, then single overrides (the demo's command-line options)."""

import dataclasses
import math
import pathlib
import tomllib

from simhost import chips
from simhost.money import to_cents
from simhost.text_fields import refused_character

DEFAULTS_FILE = pathlib.Path(__file__).with_name("table.toml")

# (section, key) in the file -> field of TableSettings
FILE_KEYS = {
    ("table", "casino"): "casino",
    ("table", "name"): "table",
    ("table", "currency"): "currency",
    ("table", "seed"): "seed",
    ("table", "chips"): "chips",
    ("limits", "straight"): "straight_limit",
    ("limits", "split"): "split_limit",
    ("limits", "street"): "street_limit",
    ("timing", "pre_start"): "pre_start",
    ("timing", "betting_window"): "betting_window",
    ("timing", "spin"): "spin_time",
    ("timing", "last_call"): "last_call",
    ("timing", "screen_look"): "screen_look",
    ("timing", "real_time"): "real_time",
    ("mail", "smtp_host"): "smtp_host",
    ("mail", "smtp_port"): "smtp_port",
}


@dataclasses.dataclass(frozen=True)
class TableSettings:
    casino: str
    table: str
    currency: str
    seed: int
    chips: tuple
    straight_limit: float
    split_limit: float
    street_limit: float
    pre_start: float
    betting_window: float
    spin_time: float
    last_call: float
    screen_look: float
    real_time: bool
    smtp_host: str
    smtp_port: int

    def __post_init__(self):
        object.__setattr__(self, "chips", tuple(self.chips))
        if not self.chips or len(set(self.chips)) != len(self.chips):
            raise ValueError("chips must name at least one chip, each once")
        for chip in self.chips:
            if to_cents(chip) <= 0:
                raise ValueError(f"chip {chip!r} must be positive")
        for name in ("straight_limit", "split_limit", "street_limit"):
            to_cents(getattr(self, name))
        if to_cents(self.street_limit) < min(map(to_cents, self.chips)):
            raise ValueError("the street limit is below the smallest chip")
        if self.spin_time <= 0 or self.betting_window <= 0:
            raise ValueError("betting_window and spin must be positive")
        if not 0 <= self.last_call < self.betting_window:
            raise ValueError("last_call must be at least 0 and shorter than the betting window")
        if self.pre_start < 0 or self.screen_look < 0:
            raise ValueError("pre_start and screen_look must not be negative")

    def chips_make(self, amount):
        """Whether the table's chips make ``amount``; ValueError when it is no whole number
        of cents."""
        table_chips = tuple(sorted(to_cents(chip) for chip in self.chips))
        return chips.fewest_chips(to_cents(amount), table_chips) is not None

    @property
    def round_length(self):
        return self.betting_window + self.spin_time

    def max_bets(self):
        """Largest stakes in the host's order: straight-up, split, street."""
        return (self.straight_limit, self.split_limit, self.street_limit)


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def _text_problem(value):
    # Each text of the file is a name: the casino's, the table's, the mail server's.
    if not isinstance(value, str):
        return "must be a text in quotes"
    refused = refused_character(value)
    return refused and f"cannot hold {refused}"


# What a value in the file must be, by the field's type; None when it is.
_KIND_CHECKS = {
    str: _text_problem,
    int: lambda value: (None if isinstance(value, int) and not isinstance(value, bool)
                        else "must be a whole number"),
    float: lambda value: None if _is_number(value) else "must be a number",
    bool: lambda value: None if isinstance(value, bool) else "must be true or false",
    tuple: lambda value: (None if isinstance(value, list) and all(map(_is_number, value))
                          else "must be a list of numbers"),
}
_FIELD_TYPES = {field.name: field.type for field in dataclasses.fields(TableSettings)}


def _read(path):
    # Each problem names the file, as the demo's one-line refusal shows nothing else.
    try:
        with open(path, "rb") as file:
            document = tomllib.load(file)
    except OSError as error:
        raise ValueError(f"cannot read {path}: {error.strerror or error}") from None
    except tomllib.TOMLDecodeError as error:
        raise ValueError(f"{path}: {error}") from None
    values = {}
    for section, entries in document.items():
        if not isinstance(entries, dict):
            raise ValueError(f"{path}: '{section}' must be a [section]")
        for key, value in entries.items():
            field = FILE_KEYS.get((section, key))
            if field is None:
                raise ValueError(f"{path}: unknown setting [{section}] {key}")
            problem = _KIND_CHECKS[_FIELD_TYPES[field]](value)
            if problem:
                raise ValueError(f"{path}: [{section}] {key} {problem}, got {value!r}")
            values[field] = value
    return values


def load_settings(config=None, **overrides):
    """Settings from the defaults, the optional config file and the overrides (field names;
    None leaves a setting as it is)."""
    values = _read(DEFAULTS_FILE)
    if config is not None:
        values.update(_read(config))
    values.update({name: value for name, value in overrides.items() if value is not None})
    return TableSettings(**values)
