#!/usr/bin/env python3
"""The form-data file a live run reads: any bytes in APPDATA/Halvorn_Roulette/form_data.txt,
read by read_data_from_file and process_data and by a whole live run with number=0 on a
scripted table, each held against its plain transcription (the answer or the exception, and
every host call by name). A form whose data is None is left out: the run then waits for
the host to write the form, for ever, as the transcription does."""

import json
import os
import tempfile

from fuzzing import outcome, run

import Varnel
from fuzz_varnel import play
from oracles import live_run as live_oracle

APPDATA = tempfile.mkdtemp(prefix="fuzz_form_data_")
os.environ["APPDATA"] = APPDATA
FORM = os.path.join(APPDATA, "Halvorn_Roulette", "form_data.txt")
os.makedirs(os.path.dirname(FORM), exist_ok=True)
FIELDS = ["option_menu_ST_varnel", "option_menu_strategy", "casino"]


def content(data):
    """Bytes for the form file: mostly JSON shaped like the host's form, else anything."""
    if data.ConsumeBool():
        return data.ConsumeBytes(data.ConsumeIntInRange(0, 64))
    form = {}
    for _ in range(data.ConsumeIntInRange(0, 3)):
        name = data.PickValueInList(FIELDS)
        value = data.PickValueInList([
            [str(data.ConsumeIntInRange(-2, 14))], str(data.ConsumeIntInRange(0, 14)),
            [data.ConsumeIntInRange(-2, 14)], [], None, [7.0], ["7", "8"], {"a": 1}, ["x"]])
        form[name] = value
    return json.dumps(form if data.ConsumeBool() else list(form.items())).encode()


def same(actual, expected, what):
    assert actual[:2] == expected[:2] if actual[0] == "returns" else \
        (actual[0], actual[1]) == (expected[0], expected[1]), (what, actual, expected)


def one_input(bytes_in):
    import atheris
    data = atheris.FuzzedDataProvider(bytes_in)
    form = content(data)
    numbers = [data.ConsumeIntInRange(0, 36) for _ in range(data.ConsumeIntInRange(0, 20))]

    with open(FORM, "wb") as file:
        file.write(form)
    actual = outcome(Varnel.read_data_from_file, FORM)
    expected = outcome(live_oracle.read_data_from_file, FORM)
    same(actual, expected, form)
    if actual[0] == "raises":
        return
    same(outcome(Varnel.process_data, actual[1]), outcome(live_oracle.process_data, actual[1]),
         form)
    if actual[1] is None or actual[1] == None:  # noqa: E711 - as the run compares
        return
    import Dravik
    import sparkel
    live_oracle.Dravik, live_oracle.sparkel = Dravik, sparkel
    full = ("Casino", "Table", "EUR", 1, 1000, 3, 600, 0, "player@example.org", "v1", False)
    runs = []
    for strategy, module in ((Varnel.Varnel_Strategy, Varnel),
                             (live_oracle.Varnel_Strategy, live_oracle)):
        with open(FORM, "wb") as file:
            file.write(form)
        runs.append(play(strategy, module, full, numbers))
    (actual_end, actual_calls), (expected_end, expected_calls) = runs
    assert actual_calls == expected_calls, form
    # A run that outlasts the numbers ends with TableClosed, in both.
    same(actual_end, expected_end, form)


if __name__ == "__main__":
    run(one_input)
