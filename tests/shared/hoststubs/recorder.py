"""One shared, ordered log of every call the strategy makes into the host stand-ins.

Each entry is ``(name, args, kwargs)``; ``args`` keeps the very objects passed, so a test can
check both values and identity (whether a list is the run's own object).
"""

calls = []
_answers = {}


class Scripted:
    """Answers in turn; an exception instance among them is raised at its turn.

    After the last answer the last one repeats, unless ``then`` names another answer.
    """

    _unset = object()

    def __init__(self, *answers, then=_unset):
        self.answers = list(answers)
        self.then = then
        self.index = 0

    def __call__(self, *args, **kwargs):
        if self.index < len(self.answers):
            answer = self.answers[self.index]
        elif self.then is not Scripted._unset:
            answer = self.then
        else:
            answer = self.answers[-1]
        self.index += 1
        if isinstance(answer, BaseException):
            raise answer
        return answer


def reset(**answers):
    """Clears the log and sets the answers: a value, or a callable that computes one."""
    calls.clear()
    _answers.clear()
    _answers.update(answers)


def record(name, args, kwargs, default=None):
    calls.append((name, args, kwargs))
    answer = _answers.get(name, default)
    if callable(answer):
        return answer(*args, **kwargs)
    if isinstance(answer, BaseException):
        raise answer
    return answer


def names():
    return [name for name, _, _ in calls]
