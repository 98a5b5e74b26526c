"""simhost/demo.py --web with the odds solver held at a gate that the test opens, so that
a test can line odds requests up as it needs. Prints "form checked" once a request's form
has passed its last check (the request then takes or waits for its turn before the event
loop runs anything else) and "at the gate" when a solve reaches the gate, which lets one
solve through for each line on stdin. The arguments are the demo's."""

import pathlib
import signal
import sys
import threading

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "simhost"))
build_dir = pathlib.Path(sys.argv[sys.argv.index("--build-dir") + 1])
sys.path.insert(0, str(build_dir / "modules"))

import demo  # noqa: E402
import varnel_odds  # noqa: E402


def say(line):
    print(line, flush=True)


class GatedOdds:
    def __init__(self, module):
        self.module = module
        self.gate = threading.Semaphore(0)

    def __getattr__(self, name):
        return getattr(self.module, name)

    def setting_refusal(self, setting, value):
        refusal = self.module.setting_refusal(setting, value)
        if setting == "max_loss":  # the form's last amount
            say("form checked")
        return refusal

    def best_base_unit(self, *arguments, **keywords):  # once in each odds summary
        say("at the gate")
        self.gate.acquire()
        return self.module.best_base_unit(*arguments, **keywords)


def open_gate_for_each_line(gated):
    for _ in sys.stdin:
        gated.gate.release()


gated = GatedOdds(varnel_odds)
sys.modules["varnel_odds"] = gated
threading.Thread(target=open_gate_for_each_line, args=(gated,), daemon=True).start()
signal.signal(signal.SIGINT, signal.default_int_handler)
demo.main(sys.argv[1:])
