"""Varnel_Percentage and Varnel_Optimal_Base_Unit written out as plain Python, step for step.

The callables they use are passed in, so a test can hand them the very objects the module
looks up (or recording stand-ins of them).
"""


def percentage(base_unit, initial_balance, goal, max_loss, quiet, simulator):
    """One estimate; ``simulator`` is called 10000 times with the four amounts."""
    if not quiet:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for _ in range(repetition):
        result += simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round(result * 100 / repetition, 2)


def optimal_base_unit(casino, table, currency, initial_balance, goal, max_loss,
                      get_base_units, estimator):
    """One search; ``estimator`` is called like Varnel_Percentage for each eligible candidate."""
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            if base_unit <= 0:
                percentages.append(0.0)  # would never end a run: not estimated
            else:
                percentages.append(estimator(base_unit, initial_balance, goal, max_loss, True))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return base_units[index], max_percentage
