# Type stub of the strategy module, for host authors and their tools: the module itself
# carries no documentation strings. Amounts are the host's numbers: int or float (the fast
# path), Decimal or Fraction (the interpreter's arithmetic on them). A street is a whole
# number from 1 to 12 of any of those types (7.0 is street 7), or 0 for the form data's.
import json as json
import os as os
import random as random
import time as time
from datetime import datetime as datetime
from decimal import Decimal
from fractions import Fraction
from types import ModuleType
from typing import Any, Literal, Protocol

_Amount = int | float | Decimal | Fraction

__version__: str

# The host's modules, imported by name when Varnel loads.
Dravik: ModuleType
sparkel: ModuleType

class _Form(Protocol):
    def get(self, key: str, /) -> Any: ...

# The parsed form data file, or None when the file is empty.
def read_data_from_file(file_path: str | os.PathLike[str], /) -> Any: ...

# The value stored under "option_menu_ST_varnel", or None.
def process_data(data: _Form, /) -> Any: ...

# One live run on the table; number 0 takes the street from the form data file.
def Varnel_Strategy(
    casino: object,
    table: object,
    currency: object,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: _Amount,
    to_addr: str,
    version: object,
    liveStats: object,
) -> None: ...

# One simulated run: "yes" when it reached the goal.
def Varnel_Simulator(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount
) -> Literal["yes", "no"]: ...

# The percentage of 10000 simulated runs that reach the goal; quiet true prints nothing.
def Varnel_Percentage(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, quiet: object
) -> float: ...

# The host's candidate base unit with the best estimate, and that estimate.
def Varnel_Optimal_Base_Unit(
    casino: object,
    table: object,
    currency: object,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
) -> tuple[Any, float]: ...
