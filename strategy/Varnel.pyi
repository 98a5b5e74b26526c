# Type stub of the strategy module, for host authors and their tools: the module itself
# carries no documentation strings. Amounts are the host's numbers, int or float.
import json as json
import os as os
import random as random
import time as time
from datetime import datetime as datetime
from types import ModuleType
from typing import Any, Literal, Protocol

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
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    number: int,
    to_addr: str,
    version: object,
    liveStats: object,
) -> None: ...

# One simulated run: "yes" when it reached the goal.
def Varnel_Simulator(
    base_unit: float, initial_balance: float, goal: float, max_loss: float
) -> Literal["yes", "no"]: ...

# The percentage of 10000 simulated runs that reach the goal; quiet true prints nothing.
def Varnel_Percentage(
    base_unit: float, initial_balance: float, goal: float, max_loss: float, quiet: object
) -> float: ...

# The host's candidate base unit with the best estimate, and that estimate.
def Varnel_Optimal_Base_Unit(
    casino: object,
    table: object,
    currency: object,
    initial_balance: float,
    goal: float,
    max_loss: float,
) -> tuple[Any, float]: ...
