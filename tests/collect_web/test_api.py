# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The JSON API with a plain HTTP client against `dirir collect` on simulated
terminals: every endpoint, its errors, the token rules, paging by id."""

import base64
import http.client
import socket
import sqlite3

import pytest

from conftest import (TOKEN, Collector, Sim, lines_by_name, request, stock_file, wait_for,
                      wait_line_state)


@pytest.fixture(scope="module")
def sim():
    s = Sim(lines=2, terminals=4)
    s.command("file 0 3 5 " + stock_file(40).hex())
    yield s
    s.close()


JOBS = """
[[line.job]]
fetch_file = 5
terminals = [3]
every = "1d"
save = "files/{line}/{terminal}/{file}-{time}.dat"
convert = ["csv", "dbf"]
"""


@pytest.fixture(scope="module")
def collector(sim, tmp_path_factory):
    # The job belongs to the first line ("dock"): it is written right after it.
    c = Collector(tmp_path_factory.mktemp("api"), [("dock", sim.ports[0], [1, 2, 3, 4])],
                  extra=JOBS + f'[[line]]\nname = "yard"\ntcp = "127.0.0.1:{sim.ports[1]}"\n'
                  "terminals = [1, 2]\npoll_interval_ms = 10\ntimeout_ms = 100\ntries = 1\n")
    c.wait_listening()
    wait_line_state(c, "dock", "open")
    wait_line_state(c, "yard", "open")
    yield c
    c.stop()


def api(collector, path, **kw):
    return request(collector.url + path, **kw)


def error_of(answer, status):
    assert answer.status == status, (answer.status, answer.body)
    assert answer.headers["Content-Type"].startswith("application/json")
    sentence = answer.json()["error"]
    assert isinstance(sentence, str) and len(sentence) > 10
    return sentence


def test_info_names_the_collector_and_its_rules(collector):
    info = api(collector, "/api/info").json()
    assert info["collector"] == "web-test"
    assert info["version"]
    assert info["store"].startswith("sqlite:")
    assert info["reads_need_token"] is False
    assert info["changes_allowed"] is True
    assert info["listen"] == collector.address


def test_lines_and_their_terminals(collector, sim):
    lines = lines_by_name(collector)
    assert list(lines) == ["dock", "yard"]
    dock = lines["dock"]
    assert dock["address"] == f"127.0.0.1:{sim.ports[0]}"
    assert dock["rate"] == 9600
    assert dock["terminals"] == [1, 2, 3, 4]
    assert [job["id"] for job in dock["jobs"]] == [1]
    assert len(dock["history"]["samples"]) == 60
    wait_for(lambda: lines_by_name(collector)["dock"]["polls"] > 0, what="polls on dock")

    answer = api(collector, "/api/lines/dock/terminals").json()
    assert [t["address"] for t in answer["terminals"]] == [1, 2, 3, 4]
    wait_for(lambda: all(t["answers"] > 0 and t["last_answer_ago_ms"] is not None
                         for t in api(collector, "/api/lines/dock/terminals").json()["terminals"]),
             what="every terminal of dock to answer")
    for name in ["nowhere", "Dock", "%3Cimg%3E", "a" * 65]:
        error_of(api(collector, f"/api/lines/{name}/terminals"), 404)


def test_messages_arrive_and_page_by_id(collector, sim):
    texts = [f"reading {i}" for i in range(6)]
    for text in texts:
        sim.queue(0, 2, text)
    sim.queue(1, 1, "Grüße, 5 €")

    def stored():
        rows = api(collector, "/api/messages?after=0&limit=1000").json()["messages"]
        return rows if len([r for r in rows if r["text"].startswith("reading")]) == 6 and \
            any(r["line"] == "yard" for r in rows) else None

    rows = wait_for(stored, what="the queued messages to be stored")
    ours = [r for r in rows if r["line"] == "dock" and r["terminal"] == 2]
    assert [r["text"] for r in ours] == texts
    assert [r["id"] for r in rows] == sorted(r["id"] for r in rows)
    yard = next(r for r in rows if r["line"] == "yard")
    assert yard["text"] == "Grüße, 5 €"
    assert base64.b64decode(yard["body_base64"]) == "Grüße, 5 €".encode("cp1252")
    assert yard["received_at"].endswith("Z") and yard["collector"] == "web-test"

    # Following along: after=ID gives what came later, oldest first, `limit` at most.
    first = ours[0]["id"]
    page = api(collector, f"/api/messages?after={first}&limit=2&line=dock&terminal=2").json()
    assert [r["text"] for r in page["messages"]] == texts[1:3]
    # Without after: the latest rows, newest first; before=ID pages back.
    latest = api(collector, "/api/messages?line=dock&terminal=2&limit=2").json()["messages"]
    assert [r["text"] for r in latest] == texts[:-3:-1]
    older = api(collector, f"/api/messages?line=dock&terminal=2&limit=10&before={latest[-1]['id']}")
    assert [r["text"] for r in older.json()["messages"]] == texts[-3::-1]
    assert api(collector, "/api/messages?line=yard").json()["messages"] == [yard]


@pytest.mark.parametrize("query", ["after=-1", "after=x", "limit=0", "limit=1001", "before=1.5",
                                   "terminal=33", "terminal=0", "line=Dock", "line=",
                                   "after=99999999999999999999"])
def test_bad_paging_is_a_400(collector, query):
    assert "parameter" in error_of(api(collector, "/api/messages?" + query), 400)


def test_events_page_by_id(collector):
    events = api(collector, "/api/events?after=0").json()["events"]
    opened = [e for e in events if e["kind"] == "line_opened"]
    assert {e["line"] for e in opened} >= {"dock", "yard"}
    newest = api(collector, "/api/events?limit=1").json()["events"]
    assert newest[0]["id"] == max(e["id"] for e in api(collector, "/api/events?after=0").json()["events"])
    assert api(collector, f"/api/events?after={newest[0]['id']}").json()["events"] == []
    error_of(api(collector, "/api/events?limit=5000"), 400)


def test_outbox_reaches_the_terminal(collector, sim):
    answer = api(collector, "/api/outbox", method="POST", token=TOKEN,
                 body={"line": "dock", "terminal": 4, "text": "DISP \"pick 7\""})
    assert answer.status == 201, answer.body
    assert answer.json()["id"] >= 1
    wait_for(lambda: b'DISP "pick 7"' in sim.messages(0, 4), what="the message at terminal 4")


@pytest.mark.parametrize("body,status", [
    (b"{not json", 400),
    ({"line": "dock", "terminal": 4}, 400),
    ({"line": "dock", "terminal": "4", "text": "x"}, 400),
    ({"line": "dock", "terminal": 4, "text": ""}, 400),
    ({"line": "dock", "terminal": 40, "text": "x"}, 400),
    ({"line": "dock", "terminal": 4, "text": "x" * 1015}, 400),
    ({"line": "dock", "terminal": 4, "text": "日本"}, 400),
    ({"line": "nowhere", "terminal": 4, "text": "x"}, 404),
    ({"line": "dock", "terminal": 9, "text": "x"}, 404),
    ({"line": "dock", "terminal": 4, "text": "x" * 20000}, 413),
], ids=["malformed", "no-text", "terminal-as-text", "empty", "terminal-range", "too-long",
        "not-windows-1252", "unknown-line", "terminal-not-on-line", "body-too-large"])
def test_outbox_refusals(collector, body, status):
    error_of(api(collector, "/api/outbox", method="POST", token=TOKEN, body=body), status)


def test_every_change_needs_the_token(collector):
    body = {"line": "dock", "terminal": 4, "text": "x"}
    for path in ["/api/outbox", "/api/jobs/1/run", "/api/lines/dock/clock"]:
        for token in [None, "wrong-token-0123456789", TOKEN + "x"]:
            answer = api(collector, path, method="POST", token=token, body=body)
            error_of(answer, 401)
            assert answer.headers["WWW-Authenticate"].startswith("Bearer")
    # Reads on loopback need none.
    assert api(collector, "/api/lines").status == 200


def test_a_job_runs_now_and_its_files_download(collector, sim):
    error_of(api(collector, "/api/jobs/99/run", method="POST", token=TOKEN), 404)
    error_of(api(collector, "/api/jobs/x/run", method="POST", token=TOKEN), 404)
    answer = api(collector, "/api/jobs/1/run", method="POST", token=TOKEN)
    assert answer.status == 202, answer.body

    def fetched():
        files = api(collector, "/api/files").json()["files"]
        return files[0] if files and files[0]["ended_at"] else None

    f = wait_for(fetched, timeout=30, what="the fetched file")
    assert (f["line"], f["terminal"], f["number"], f["direction"]) == ("dock", 3, 5, "in")
    assert f["result"] == 0, f
    # Each conversion the collector made is offered, beside the raw file.
    made = {path.rsplit(".", 1)[1] for path in f["converted"]}
    assert made == {"csv", "dbf"}, f
    assert set(f["downloads"]) == {"raw", "csv", "dbf"}
    raw = api(collector, f["downloads"]["raw"])
    assert raw.status == 200
    assert raw.body[:len(stock_file(40))] == stock_file(40)
    assert "attachment" in raw.headers["Content-Disposition"]
    csv = api(collector, f["downloads"]["csv"])
    assert csv.headers["Content-Type"].startswith("text/csv")
    assert csv.body.count(b"\r\n") == 41  # a header row and the records
    dbf = api(collector, f["downloads"]["dbf"])
    assert dbf.status == 200 and dbf.body[0] in (0x03, 0x83)
    for path in [f"/api/files/{f['id']}/pdf", f"/api/files/{f['id'] + 100}/raw", "/api/files/0/raw",
                 "/api/files/..%2Fetc/raw"]:
        error_of(api(collector, path), 404)


def test_set_clocks(collector, sim):
    error_of(api(collector, "/api/lines/nowhere/clock", method="POST", token=TOKEN), 404)
    answer = api(collector, "/api/lines/yard/clock", method="POST", token=TOKEN)
    assert answer.status == 202, answer.body
    wait_for(lambda: any(m.startswith(b"CLOCK") for m in sim.messages(1, 1)),
             what="the clock command at yard's terminal 1")


def test_what_a_browser_is_told(collector):
    page = api(collector, "/")
    assert page.status == 200 and page.headers["Content-Type"].startswith("text/html")
    policy = page.headers["Content-Security-Policy"]
    assert "script-src 'self'" in policy and "default-src 'none'" in policy
    assert "unsafe-inline" not in policy
    assert page.headers["X-Content-Type-Options"] == "nosniff"
    assert b"http://" not in page.body and b"https://" not in page.body
    for path in ["/page.js", "/page.css"]:
        assert api(collector, path).status == 200
    error_of(api(collector, "/nothing"), 404)


def test_foreign_host_names_and_methods_are_refused(collector):
    # A site whose name a browser resolves to 127.0.0.1 cannot read the API.
    error_of(api(collector, "/api/lines", headers={"Host": "evil.example:80"}), 403)
    host, port = collector.address.split(":")
    conn = http.client.HTTPConnection(host, int(port), timeout=10)
    conn.request("DELETE", "/api/lines")
    answer = conn.getresponse()
    assert answer.status == 405 and b"error" in answer.read()
    conn.close()


def test_stalled_clients_hold_up_no_line(collector, sim):
    """More clients than the listener has threads send half a request and
    wait: the lines go on storing, and the listener answers again after them."""
    host, port = collector.address.split(":")
    stalled = []
    try:
        for _ in range(40):
            s = socket.create_connection((host, int(port)), timeout=10)
            s.sendall(b"GET /api/lines HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            stalled.append(s)
        sim.queue(1, 2, "while the web waits")

        def stored():
            with sqlite3.connect(collector.folder / "collect.db", timeout=10) as db:
                return db.execute("SELECT count(*) FROM messages WHERE text = ?",
                                  ("while the web waits",)).fetchone()[0] == 1

        wait_for(stored, what="the message stored while every web thread waits")
    finally:
        for s in stalled:
            s.close()
    assert api(collector, "/api/lines").status == 200


def test_changes_are_off_without_a_token_file(sim, tmp_path):
    other = Sim(lines=1, terminals=1)
    c = Collector(tmp_path, [("solo", other.ports[0], [1])], token=None)
    try:
        c.wait_listening()
        assert api(c, "/api/info").json()["changes_allowed"] is False
        sentence = error_of(api(c, "/api/lines/solo/clock", method="POST", token=TOKEN), 403)
        assert "token_file" in sentence
    finally:
        c.stop()
        other.close()


def test_a_listener_facing_the_network_needs_a_token(tmp_path):
    other = Sim(lines=1, terminals=1)
    started = []
    try:
        refused = Collector(tmp_path / "none", [("solo", other.ports[0], [1])],
                            listen="0.0.0.0:0", token=None)
        started.append(refused)
        assert refused.wait_exit() != 0
        assert any("token_file" in line for line in refused.log), refused.log

        c = Collector(tmp_path / "token", [("solo", other.ports[0], [1])], listen="0.0.0.0:0")
        started.append(c)
        c.address = c.wait_listening().replace("0.0.0.0", "127.0.0.1")
        assert api(c, "/api/info", token=TOKEN).json()["reads_need_token"] is True
        for path in ["/api/lines", "/api/messages", "/metrics", "/api/files/1/raw"]:
            error_of(api(c, path), 401)
            error_of(api(c, path, token="not-the-token-0123456789"), 401)
        assert api(c, "/api/lines", token=TOKEN).status == 200
        assert api(c, "/metrics", token=TOKEN).status == 200
        # The page itself holds no data: it loads, then asks for the token.
        assert api(c, "/").status == 200
    finally:
        for c in started:
            c.stop()
        other.close()
