# Type stub of varnel_odds, the exact odds of the Varnel progression in the host's process.
from collections.abc import Iterable
from typing import Final, TypeVar, final

from _typeshed import structseq

_Amount = TypeVar("_Amount", int, float)

# What odds() returns: a struct sequence, its fields also reachable by position.
@final
class Odds(
    structseq[object],
    tuple[float, float, float, float, float, tuple[tuple[float, float], ...],
          tuple[int, int, int]],
):
    __match_args__: Final = ("p_goal", "p_stop_loss", "p_table_limit", "expected_spins",
                             "expected_final_balance", "final_balances", "spins_quantiles")

    @property
    def p_goal(self) -> float: ...
    @property
    def p_stop_loss(self) -> float: ...
    @property
    def p_table_limit(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...
    @property
    def expected_final_balance(self) -> float: ...
    # (balance, probability) pairs, ascending balance
    @property
    def final_balances(self) -> tuple[tuple[float, float], ...]: ...
    # the spins by which 50 %, 90 % and 99 % of the runs have ended
    @property
    def spins_quantiles(self) -> tuple[int, int, int]: ...

def odds(
    base_unit: float,
    balance: float,
    goal: float,
    stop_loss: float,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> Odds: ...

# (the best candidate as given, its P(goal))
def best_base_unit(
    candidates: Iterable[_Amount],
    balance: float,
    goal: float,
    stop_loss: float,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> tuple[_Amount, float]: ...
