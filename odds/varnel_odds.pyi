# Type stub of varnel_odds, the exact odds of the Varnel progression in the host's process.
from collections.abc import Buffer, Iterable, Sequence
from typing import Final, Generic, TypeVar, final, overload

from _typeshed import structseq

_Amount = TypeVar("_Amount", int, float)

__version__: str

# (amount, probability) pairs, ascending amount: an immutable sequence over one array, which
# it exports as a read-only buffer of doubles shaped (pairs, 2).
@final
class Distribution(Sequence[tuple[float, float]]):
    # from (amount, probability) pairs, or a buffer laid out as this one exports its own
    def __new__(cls, pairs: Iterable[tuple[float, float]] | Buffer, /) -> Distribution: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int, /) -> tuple[float, float]: ...
    @overload
    def __getitem__(self, index: slice, /) -> Distribution: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...
    def __eq__(self, other: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]

# What odds() returns: a struct sequence, its fields also reachable by position.
@final
class Odds(
    structseq[object],
    tuple[float, float, float, float, float, Distribution,
          tuple[int, int, int] | None],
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
    def final_balances(self) -> Distribution: ...
    # the spins by which 50 %, 90 % and 99 % of the runs have ended; None where they cost
    # more than about 20 ms or a few times the solve (run_length() gives them at any cost)
    @property
    def spins_quantiles(self) -> tuple[int, int, int] | None: ...

# What best_base_unit() returns: (base_unit, p_goal), with the candidates it left out.
@final
class BaseUnitChoice(structseq[object], tuple[_Amount, float], Generic[_Amount]):
    __match_args__: Final = ("base_unit", "p_goal")

    @property
    def base_unit(self) -> _Amount: ...
    @property
    def p_goal(self) -> float: ...
    # (candidate, reason) for each eligible candidate the solver cannot compute exactly
    @property
    def unsolved(self) -> tuple[tuple[_Amount, str], ...]: ...

# What season() returns: a struct sequence, its fields also reachable by position.
@final
class Season(
    structseq[object],
    tuple[int, float, float, float, float, Distribution,
          tuple[tuple[float, float, float, float, float], ...]],
):
    __match_args__: Final = ("sessions", "p_every_session_won", "p_ahead", "p_ruined",
                             "expected_final_bankroll", "final_bankrolls", "bankroll_quantiles")

    @property
    def sessions(self) -> int: ...
    @property
    def p_every_session_won(self) -> float: ...
    # the final bankroll above the initial balance
    @property
    def p_ahead(self) -> float: ...
    # a session found the bankroll below the stop-loss: the season ended early
    @property
    def p_ruined(self) -> float: ...
    @property
    def expected_final_bankroll(self) -> float: ...
    # (bankroll, probability) pairs, ascending bankroll
    @property
    def final_bankrolls(self) -> Distribution: ...
    # per session: the bankroll after it at 5 %, 25 %, 50 %, 75 % and 95 %
    @property
    def bankroll_quantiles(self) -> tuple[tuple[float, float, float, float, float], ...]: ...

# One setting of odds_map(): what odds() gives for it, but its lists.
@final
class MapCell(structseq[float], tuple[float, float, float, float, float]):
    __match_args__: Final = ("p_goal", "p_stop_loss", "p_table_limit", "expected_spins",
                             "expected_final_balance")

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

def odds(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> Odds: ...

# (spins for 50 %, for 90 %, for 99 % of the runs), at any cost up to max_state_spins steps
def run_length(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
    max_state_spins: int | None = None,
) -> tuple[int, int, int]: ...

def best_base_unit(
    candidates: Iterable[_Amount],
    initial_balance: float,
    goal: float,
    max_loss: float,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> BaseUnitChoice[_Amount]: ...

def season(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    sessions: int,
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> Season: ...

# [goal][stop-loss]: a MapCell, or None where the setting is refused
def odds_map(
    base_unit: float,
    initial_balance: float,
    goals: Iterable[float],
    max_losses: Iterable[float],
    table_max: float | None = None,
    *,
    multiplier: int = 11,
) -> tuple[tuple[MapCell | None, ...], ...]: ...

# why a table would not take `value` for `setting` ("must be more than 0"), or None
def setting_refusal(setting: str, value: float) -> str | None: ...
