"""The console's door (scripts/demo --web): only its own page at its own address, with the
token it printed, can drive or read it. In Chromium a page of another loopback port (another
origin) tries every way a page has; direct requests bring a rebound Host, Origin null, no
token or a wrong one, bodies no form makes. Nothing starts, nothing stops, nothing is read.
The odds requests take turns (the newest replacing the one that waits) on a console whose
solver a test holds at a gate, and a stream of large requests leaves its memory flat."""

import concurrent.futures
import html
import http.client
import http.server
import json
import pathlib
import queue
import signal
import threading
import time
import urllib.request

import pytest

from support import run_tool
from test_console import (STREET_LIMIT, Console, console_at, fill, open_page,  # noqa: F401
                          percent, shoot, text_of, wait_for)

varnel_odds = pytest.importorskip("varnel_odds")
pytest.importorskip("aiohttp")

pytestmark = pytest.mark.heavy

GATED_CONSOLE = pathlib.Path(__file__).with_name("gated_console.py")
FORM = {"casino": "C", "table": "T", "currency": "EUR", "base_unit": "0.1",
        "initial_balance": "500", "goal": "20", "max_loss": "200",
        "option_menu_strategy": "Varnel", "option_menu_ST_varnel": "7"}
HANG = 60  # seconds: only turns a hang into a failure


def state_once_finished(console):
    """The console's state once its run has played to its end (asked again until then)."""
    for _ in range(HANG * 20):
        status, state = console.api("api/state")
        if not state["playing"] and state["events"][-1:] and (
                state["events"][-1]["type"] == "finished"):
            return state
        time.sleep(0.05)
    raise AssertionError(f"the run did not finish: {state}")


def without(headers, name):
    return {key: value for key, value in headers.items() if key != name}


def raw_request(console, method, path, headers, body=None):
    """(status, text) of a request exactly as given, Host included. A POST declares a body
    of 1 GiB and sends only `body`: the door must answer without reading it."""
    connection = http.client.HTTPConnection("127.0.0.1", console.port, timeout=HANG)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers.items():
            connection.putheader(name, value)
        if method == "POST":
            connection.putheader("Content-Length", str(2**30))
        connection.endheaders(body)
        response = connection.getresponse()
        return response.status, response.read().decode()
    finally:
        connection.close()


# --- A page of another origin ------------------------------------------------------------

ATTACK_PAGE = """<!doctype html>
<html><head><title>a page the player visits</title></head><body>
<iframe name="urlencoded_frame" id="urlencoded_frame"></iframe>
<form id="urlencoded" method="post" target="urlencoded_frame" action="{start}">{inputs}</form>
<iframe name="multipart_frame" id="multipart_frame"></iframe>
<form id="multipart" method="post" enctype="multipart/form-data" target="multipart_frame"
      action="{start}">{inputs}</form>
<iframe name="text_plain_frame" id="text_plain_frame"></iframe>
<form id="text_plain" method="post" enctype="text/plain" target="text_plain_frame"
      action="{start}"><input name="{json_name}" value='"}}'></form>
<script>
'use strict';
const origin = {origin}, token = {token}, form = {form};
const results = {{}};
const settle = (name, promise) => promise.then(
    (value) => {{ results[name] = value; }},
    (error) => {{ results[name] = 'refused: ' + error.name; }});
const read = (path) => fetch(origin + path + '?token=' + token, {{credentials: 'include'}})
    .then((response) => response.text()).then((text) => 'read: ' + text);
const listen = () => new Promise((resolve) => {{
    const source = new EventSource(origin + '/api/events?token=' + token,
                                   {{withCredentials: true}});
    source.onmessage = (message) => {{ source.close(); resolve('read: ' + message.data); }};
    source.onerror = () => {{ source.close(); resolve('refused'); }};
}});
const submitted = (id) => new Promise((resolve) => {{
    document.getElementById(id + '_frame').onload = () => resolve('sent');
    document.getElementById(id).submit();
}});
const post = (path, options) => fetch(origin + path + '?token=' + token,
                                      Object.assign({{method: 'POST'}}, options))
    .then((response) => 'sent: ' + response.type);
const fromSandbox = new Promise((resolve) => {{
    window.addEventListener('message', (message) => resolve(message.data));
    const frame = document.createElement('iframe');  // once its answer can be heard
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = {sandboxed};
    document.body.appendChild(frame);
}});
Promise.all([
    settle('fetch text/plain start', post('/api/start', {{mode: 'no-cors',
        headers: {{'Content-Type': 'text/plain'}}, body: JSON.stringify(form)}})),
    settle('fetch text/plain stop', post('/api/stop', {{mode: 'no-cors',
        headers: {{'Content-Type': 'text/plain'}}, body: '{{}}'}})),
    settle('fetch JSON start', post('/api/start', {{
        headers: {{'Content-Type': 'application/json', 'X-Console-Token': token}},
        body: JSON.stringify(form)}})),
    settle('form urlencoded', submitted('urlencoded')),
    settle('form multipart', submitted('multipart')),
    settle('form text/plain', submitted('text_plain')),
    settle('Origin null start', fromSandbox),
    settle('state', read('/api/state')),
    settle('runs', read('/api/runs')),
    settle('events', listen()),
]).then(() => {{ window.attack = results; document.title = 'done'; }});
</script></body></html>"""

# Origin null: a sandboxed frame's requests carry it.
SANDBOXED = """<script>
fetch({start}, {{method: 'POST', mode: 'no-cors', headers: {{'Content-Type': 'text/plain'}},
                 body: JSON.stringify({form})}})
    .then((response) => parent.postMessage('sent: ' + response.type, '*'),
          (error) => parent.postMessage('refused: ' + error.name, '*'));
</script>"""


def attack_page(console):
    """The page, which knows the console's address and even its token: only the Origin
    keeps it out."""
    evil = {**FORM, "casino": "Evil casino"}
    start = f"{console.origin}/api/start?token={console.token}"
    inputs = "".join(f'<input name="{name}" value="{html.escape(value)}">'
                     for name, value in evil.items())
    # A text/plain form sends name=value: a name that opens the JSON and a value that
    # closes it make the body one JSON object.
    json_name = json.dumps(evil)[:-1] + ', "pad": "'
    sandboxed = SANDBOXED.format(start=json.dumps(start), form=json.dumps(evil))
    sandboxed = json.dumps(sandboxed).replace("</", "<\\/")  # a text in the page's script
    return ATTACK_PAGE.format(start=html.escape(start), inputs=inputs,
                              json_name=html.escape(json_name), sandboxed=sandboxed,
                              origin=json.dumps(console.origin),
                              token=json.dumps(console.token), form=json.dumps(evil))


@pytest.fixture
def page_server():
    """Serves one page on another loopback port: serve(text) gives its address."""
    servers = []

    def serve(text):
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = text.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
        return f"http://127.0.0.1:{server.server_address[1]}/"

    yield serve
    for server in servers:
        server.shutdown()
        server.server_close()


def test_a_page_of_another_origin_can_neither_drive_nor_read_the_console(
        chromium, console_at, page_server):
    console = console_at(speed=1000)
    status, _ = console.api("api/start", FORM)
    assert status == 200
    before = state_once_finished(console)  # a run to read, its row saved
    (saved,) = console.saved_runs()
    form_file = console.data_dir / "Halvorn_Roulette" / "form_data.txt"
    assert form_file.read_text() == ""  # the plug-in read and emptied it

    chromium.get(page_server(attack_page(console)))
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(chromium, HANG).until(lambda driver: driver.title == "done")
    attack = chromium.execute_script("return window.attack")
    assert attack == {
        "fetch text/plain start": "sent: opaque", "fetch text/plain stop": "sent: opaque",
        "fetch JSON start": "refused: TypeError",  # its preflight was refused
        "form urlencoded": "sent", "form multipart": "sent", "form text/plain": "sent",
        "Origin null start": "sent: opaque",
        "state": "refused: TypeError", "runs": "refused: TypeError", "events": "refused"}

    # Everything was sent and answered, and nothing happened.
    status, state = console.api("api/state")
    assert state == before
    assert console.saved_runs() == [saved]
    assert form_file.read_text() == ""


def test_requests_past_the_door_are_refused_before_their_bodies_are_read(console_at):
    console = console_at(speed=40)
    port, token = console.port, console.token
    own = {"Host": f"127.0.0.1:{port}", "X-Console-Token": token}
    posted = {**own, "Origin": console.origin, "Content-Type": "application/json"}
    # DNS rebinding: the attacker's name now leads here, and its page is of its own origin.
    rebound = {"Host": f"attacker.example:{port}", "X-Console-Token": token}
    rebound_post = {**posted, **rebound, "Origin": f"http://attacker.example:{port}"}
    other_origin = f"http://127.0.0.1:{port + 1 if port < 65535 else port - 1}"
    cases = [  # (method, path, headers, status)
        ("GET", f"/?token={token}", rebound, 403),
        ("GET", "/console/console.js", rebound, 403),
        ("GET", "/api/state", rebound, 403),
        ("GET", "/api/runs", rebound, 403),
        ("GET", "/api/events", rebound, 403),
        ("GET", "/api/state", {**rebound, "Host": "attacker.example"}, 403),
        ("POST", "/api/start", rebound_post, 403),
        ("POST", "/api/start", {**posted, "Origin": "null"}, 403),
        ("POST", "/api/stop", {**posted, "Origin": "null"}, 403),
        ("POST", "/api/odds", {**posted, "Origin": other_origin}, 403),
        ("POST", "/api/start", without(posted, "Origin"), 403),
        ("OPTIONS", "/api/start", {**own, "Origin": other_origin}, 403),
        ("GET", "/api/state", {**own, "Origin": other_origin}, 403),
        ("GET", "/api/runs", {**own, "Sec-Fetch-Site": "same-site"}, 403),  # an <img>'s
        ("GET", "/api/events", {**own, "Sec-Fetch-Site": "cross-site"}, 403),
        ("POST", "/api/start", without(posted, "X-Console-Token"), 403),
        ("POST", "/api/start", {**posted, "X-Console-Token": token[:-1]}, 403),
        ("POST", "/api/stop", {**posted, "X-Console-Token": "é" + token}, 403),
        ("GET", "/api/state", without(own, "X-Console-Token"), 403),
        ("GET", "/api/runs", {**own, "X-Console-Token": token.upper()}, 403),
        ("GET", "/api/runs.csv", rebound, 403),
        ("GET", "/api/runs.csv", {**own, "Sec-Fetch-Site": "cross-site"}, 403),
        ("GET", f"/api/runs.csv?token={token[:-1]}", without(own, "X-Console-Token"), 403),
        ("GET", f"/api/events?token={token[1:]}", without(own, "X-Console-Token"), 403),
        ("GET", "/", without(own, "X-Console-Token"), 403),
        ("POST", "/api/start", {**posted, "Content-Type": "text/plain"}, 415),
        ("POST", "/api/start", {**posted,
                                "Content-Type": "application/x-www-form-urlencoded"}, 415),
        ("POST", "/api/start", {**posted, "Content-Type": "multipart/form-data; boundary=b"},
         415),
        ("POST", "/api/stop", without(posted, "Content-Type"), 415),
        # The season panel and the map come through the same door.
        ("GET", "/console/season.js", rebound, 403),
        ("POST", "/api/season", rebound_post, 403),
        ("POST", "/api/odds_map", {**posted, "Origin": other_origin}, 403),
        ("POST", "/api/season", without(posted, "X-Console-Token"), 403),
        ("POST", "/api/odds_map", {**posted, "X-Console-Token": token[:-1]}, 403),
        ("POST", "/api/season", {**posted, "Content-Type": "text/plain"}, 415),
        ("POST", "/api/odds_map", without(posted, "Content-Type"), 415),
    ]
    body = json.dumps({**FORM, "casino": "Evil casino"}).encode()
    for method, path, headers, status in cases:
        answer = raw_request(console, method, path, headers, body if method == "POST" else None)
        assert answer[0] == status, (method, path, headers, answer)
        assert "events" not in answer[1] and "final_balance" not in answer[1]

    # The console's own page, at either of its names.
    for host in (f"127.0.0.1:{port}", f"localhost:{port}"):
        status, text = raw_request(console, "GET", "/api/state", {**own, "Host": host})
        assert (status, json.loads(text)["events"]) == (200, [])
        status, text = raw_request(console, "GET", f"/?token={token}", {"Host": host})
        assert status == 200 and "console/console.js" in text
    status, state = console.api("api/state")
    assert (state["host_operations"], state["events"]) == (0, [])
    assert not (console.data_dir / "Halvorn_Roulette" / "form_data.txt").exists()
    assert console.saved_runs() == []


NO_FORM = "The form did not arrive as a set of fields."
BODIES = [  # what no form sends, each refused with the form's sentence
    b"[" * 100_000,
    b'{"casino": ' + b"[" * 50_000 + b"]" * 50_000 + b"}",
    b'{"casino": {"name": {"deeper": "C"}}}',
    b" " * (64 * 1024) + b"{}",  # longer than any form
    b'{"casino": "\xff"}',
    b"{",
]


def test_bodies_no_form_sends_get_the_forms_refusal(console_at):
    console = console_at(speed=40)
    headers = {"Content-Type": "application/json", "X-Console-Token": console.token,
               "Origin": console.origin}
    for body in BODIES:
        answers = {}
        for path in ("api/start", "api/odds", "api/season", "api/odds_map"):
            request = urllib.request.Request(f"{console.origin}/{path}", data=body,
                                             headers=headers)
            try:
                with urllib.request.urlopen(request, timeout=HANG) as response:
                    answers[path] = response.status, json.load(response)
            except urllib.error.HTTPError as error:
                answers[path] = error.code, json.load(error)
        assert answers == {
            "api/start": (400, {"message": "The run did not start: mend the fields named "
                                           "below.", "fields": {"form": NO_FORM}}),
            **{path: (200, {"refusal": NO_FORM, "fields": {"form": NO_FORM}})
               for path in ("api/odds", "api/season", "api/odds_map")}}, body[:40]
    status, state = console.api("api/state")
    assert (state["host_operations"], state["events"]) == (0, [])


# --- The odds requests -------------------------------------------------------------------

def odds_form(goal):
    return {**FORM, "goal": str(goal)}


def p_goal_at(goal):
    return percent(varnel_odds.odds(0.1, 500, goal, 200, STREET_LIMIT).p_goal)


def test_odds_requests_take_turns_and_the_newest_replaces_the_one_waiting(tmp_path):
    console = Console(tmp_path, speed=40, program=(str(GATED_CONSOLE),))
    lines = queue.Queue()
    reader = threading.Thread(
        target=lambda: [lines.put(line.strip()) for line in console.process.stdout])
    reader.start()
    requests = concurrent.futures.ThreadPoolExecutor(3)

    def next_line():
        return lines.get(timeout=HANG)

    def ask(goal):
        return requests.submit(console.api, "api/odds", odds_form(goal))

    def open_gate():
        console.process.stdin.write("open\n")
        console.process.stdin.flush()

    try:
        solving = ask(20)
        assert (next_line(), next_line()) == ("form checked", "at the gate")
        # The solve holds the gate in its own thread; the event loop answers meanwhile.
        status, state = console.api("api/state")
        assert (status, state["playing"]) == (200, False)
        waiting = ask(25)
        assert next_line() == "form checked"  # waiting now
        newest = ask(30)
        assert next_line() == "form checked"
        assert waiting.result(timeout=HANG) == (200, {"superseded": True})
        assert not solving.done() and not newest.done()

        open_gate()
        status, summary = solving.result(timeout=HANG)
        assert summary["p_goal"] == p_goal_at(20)
        assert next_line() == "at the gate"  # the newest, never the superseded one
        open_gate()
        status, summary = newest.result(timeout=HANG)
        assert summary["p_goal"] == p_goal_at(30)

        console.process.send_signal(signal.SIGINT)
        assert console.process.wait(timeout=HANG) == 130
        reader.join()
        rest = [lines.get() for _ in range(lines.qsize())]
        assert "at the gate" not in rest and rest[-1].startswith("Console stopped."), rest
        assert "Traceback" not in console.process.stderr.read()
    finally:
        if console.process.poll() is None:  # a failure above: no request waits for ever
            console.process.kill()
        requests.shutdown()


def resident_kib(process, field):
    """VmRSS (now) or VmHWM (the peak) of the process, in KiB."""
    status = pathlib.Path(f"/proc/{process.pid}/status").read_text()
    (line,) = [line for line in status.splitlines() if line.startswith(field + ":")]
    return int(line.split()[1])


# Spans in steps of the base unit 0.1: just inside the console's bound, and ten times past it.
LARGE = {**FORM, "initial_balance": "10000", "goal": "1000", "max_loss": "8900"}
TOO_LARGE = {**FORM, "initial_balance": "100000", "goal": "10000", "max_loss": "90000"}


@pytest.mark.skipif(not pathlib.Path("/proc/self/status").exists(), reason="needs /proc")
def test_large_odds_requests_leave_the_consoles_memory_flat(console_at):
    console = console_at(speed=40)
    status, summary = console.api("api/odds", LARGE)
    assert summary["p_goal"] == percent(varnel_odds.odds(0.1, 10000, 1000, 8900,
                                                         STREET_LIMIT).p_goal)
    before = resident_kib(console.process, "VmRSS")
    with concurrent.futures.ThreadPoolExecutor(20) as requests:
        for _ in range(3):
            answers = list(requests.map(lambda body: console.api("api/odds", body),
                                        [LARGE, TOO_LARGE] * 10))
            assert {status for status, _ in answers} == {200}
            for body, (_, answer) in zip([LARGE, TOO_LARGE] * 10, answers):
                if body is TOO_LARGE:
                    assert "varnel-odds --base-unit 0.1 --balance 100000" in answer["refusal"]
                else:
                    assert answer == {"superseded": True} or answer == summary
    peak = resident_kib(console.process, "VmHWM")
    # One solve at a time, inside the bound: some 20 MB. Ten of the larger spans at once
    # took a gigabyte.
    assert peak - before < 100 * 1024, (before, peak)


def tool_gives(command, *settings):
    """Whether the varnel-odds `command` that the console named solves `settings`."""
    program, *arguments = command.split()
    assert program == "varnel-odds"
    result = run_tool(*arguments)
    assert result.returncode == 0, result.stderr
    expected_spins = varnel_odds.odds(*settings, STREET_LIMIT).expected_spins
    return f" {expected_spins:.2f} " in result.stdout


def test_a_span_too_large_to_solve_as_the_player_types_names_the_tools_command(
        chromium, console_at):
    console = console_at(speed=40)
    status, answer = console.api("api/odds", TOO_LARGE)
    sentence, command = answer["refusal"].split(": ")
    assert sentence.endswith("too many to solve as you type; their odds")
    assert tool_gives(command, 0.1, 100000, 10000, 90000)
    open_page(chromium, console)
    fill(chromium, base_unit_input="0.1", balance_input="100000", goal_input="10000",
         max_loss_input="90000")
    wait_for(chromium, lambda: text_of(chromium, "odds_message") == answer["refusal"])
    shoot(chromium, "console-too-large.png")

    # The best base unit: among the candidates quick to solve, the others with the command.
    status, answer = console.api("api/odds", {**LARGE, "base_unit": "1", "max_loss": "9500"})
    best, slow = answer["best_base_unit"].split("; ")
    assert best.endswith(" among 0.5, 1, 5, 25, 100")
    candidates, command = slow.split(", varnel-odds ")
    assert candidates == "0.1: too many steps to solve as you type"
    assert tool_gives("varnel-odds " + command, 0.1, 10000, 1000, 9500)
