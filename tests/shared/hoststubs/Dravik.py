"""Recording stand-in for the host's automation module.

Every operation is logged in ``recorder.calls`` and answered from the script that
``recorder.reset(...)`` set; the defaults describe a quiet table that never opens.
"""

from hoststubs import recorder

_DEFAULTS = {
    "is_light": False,
    "max_bets": (1, 1000, 10**12),
    "can_I_bet": False,
    "bet_time_closed": False,
    "optimize_bet_placement": "Old way",
    "find_best_combination": {},
    "result_check": 0,
    "format_time": "0:00:00",
    "get_base_units": [],
}


def _operation(name):
    def operation(*args, **kwargs):
        return recorder.record(name, args, kwargs, _DEFAULTS.get(name))

    operation.__name__ = name
    return operation


# Every operation of the host's module that the plug-in calls: those of a live run, then the
# base-unit search's.
LIVE_OPERATIONS = (
    "is_light", "mute", "speak_message", "max_bets", "can_I_bet", "click_at_repeat",
    "optimize_bet_placement", "find_best_combination", "click_at_base_unit", "click_on_triple",
    "click_at_double", "bet_time_closed", "result_check", "format_time", "save_balance",
    "save_data", "send_email",
)
OPERATIONS = (*LIVE_OPERATIONS, "get_base_units")

for _name in OPERATIONS:
    globals()[_name] = _operation(_name)
del _name
