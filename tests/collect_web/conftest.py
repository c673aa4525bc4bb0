# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""What the web suites share: simulated terminal lines (web_sim), a collector
started on them with its web listener on 127.0.0.1, and a plain HTTP client."""

import json
import os
import queue
import re
import subprocess
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("DIRIR_BUILD", "build/plain"))
WEB_SIM = os.environ.get("DIRIR_WEB_SIM", str(BUILD / "tests" / "collect_web" / "web_sim"))
DIRIR = str(BUILD / "dirir")
TOKEN = "web-test-token-0123456789"


def wait_for(predicate, timeout=10.0, step=0.05, what="the condition"):
    """predicate()'s first true value, or a failure after `timeout` seconds."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            pytest.fail(f"waited {timeout} s for {what}")
        time.sleep(step)


class Sim:
    """web_sim: LINES simulated terminal networks on 127.0.0.1, steered by command."""

    def __init__(self, lines, terminals):
        self.process = subprocess.Popen([WEB_SIM, str(lines), str(terminals)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        assert first and first[0] == "ports", first
        self.ports = [int(p) for p in first[1:]]
        self.lock = threading.Lock()

    def command(self, text):
        with self.lock:
            self.process.stdin.write(text + "\n")
            self.process.stdin.flush()
            answer = self.process.stdout.readline().strip()
        assert answer.startswith("ok"), f"{text}: {answer}"
        return answer.split()[1:]

    def queue(self, line, terminal, data):
        data = data.encode("cp1252") if isinstance(data, str) else data
        self.command(f"queue {line} {terminal} {data.hex()}")

    def messages(self, line, terminal):
        return [bytes.fromhex(h) if h != "-" else b"" for h in self.command(f"messages {line} {terminal}")]

    def line(self, line):
        frames, bytes_in, other_address, connections = map(int, self.command(f"line {line}"))
        return {"frames": frames, "bytes_in": bytes_in, "other_address": other_address,
                "connections": connections}

    def counters(self, line, terminal):
        polls, answers, data_answers, messages = map(int, self.command(f"counters {line} {terminal}"))
        return {"polls": polls, "answers": answers, "data_answers": data_answers, "messages": messages}

    def stop(self, line):
        self.command(f"stop {line}")

    def start(self, line):
        self.command(f"start {line}")

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class Collector:
    """`dirir collect CONFIG` in a folder of its own; its log is kept line by line."""

    def __init__(self, folder, lines, listen="127.0.0.1:0", token=TOKEN, extra="", network=3):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.token = token
        token_line = ""
        if token is not None:
            token_file = self.folder / "web.token"
            token_file.write_text(token + "\n")
            token_file.chmod(0o600)
            token_line = f'token_file = "{token_file}"\n'
        text = f'collector = "web-test"\n[store]\nurl = "sqlite:{self.folder / "collect.db"}"\n'
        text += f'[web]\nlisten = "{listen}"\n{token_line}'
        for name, port, terminals in lines:
            text += (f'[[line]]\nname = "{name}"\ntcp = "127.0.0.1:{port}"\nrate = 9600\n'
                     f"network = {network}\nterminals = {list(terminals)}\npoll_interval_ms = 10\ntimeout_ms = 100\n"
                     f"tries = 1\n")
        text += extra
        self.config = self.folder / "collect.toml"
        self.config.write_text(text)
        self.log = []
        self.lines = queue.Queue()
        self.started = time.monotonic()
        self.process = subprocess.Popen([DIRIR, "collect", str(self.config)], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                        errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.address = None

    def _read(self):
        for line in self.process.stderr:
            self.log.append(line.rstrip("\n"))
            self.lines.put(line)
        self.lines.put(None)

    def wait_listening(self, timeout=20):
        """The web listener's address, from the collector's log."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if line is None:
                break
            found = re.search(r"http://([0-9.]+:\d+)/", line)
            if found:
                self.address = found.group(1)
                return self.address
        pytest.fail("the collector's web listener did not start:\n" + "\n".join(self.log))

    def wait_exit(self, timeout=20):
        code = self.process.wait(timeout=timeout)
        self.reader.join(timeout=5)
        return code

    @property
    def url(self):
        return f"http://{self.address}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(timeout=5)


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def request(url, method="GET", token=None, body=None, headers=None, timeout=10):
    """One HTTP request with the standard library's client; errors are answers too."""
    data = None
    sent = dict(headers or {})
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        sent.setdefault("Content-Type", "application/json")
    if token is not None:
        sent["Authorization"] = "Bearer " + token
    req = urllib.request.Request(url, data=data, method=method, headers=sent)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return Answer(response.status, response.headers, response.read())
    except urllib.error.HTTPError as error:
        return Answer(error.code, error.headers, error.read())


@pytest.fixture(scope="module")
def sim():
    s = Sim(lines=2, terminals=4)
    yield s
    s.close()


@pytest.fixture(scope="module")
def collector(sim, tmp_path_factory):
    c = Collector(tmp_path_factory.mktemp("collector"),
                  [("dock", sim.ports[0], [1, 2, 3, 4]), ("yard", sim.ports[1], [1, 2])])
    c.wait_listening()
    yield c
    c.stop()


def lines_by_name(collector):
    return {line["name"]: line for line in request(collector.url + "/api/lines").json()["lines"]}


def wait_line_state(collector, name, state, timeout=20):
    return wait_for(lambda: lines_by_name(collector)[name]["state"] == state, timeout=timeout,
                    what=f"line {name} to be {state}")


def stock_file(records):
    """A terminal data file: an item code (16-bit number) and a 12-character name per record."""
    names = ["bolt", "nut", "washer", "nail", "rivet", "spring"]
    header = bytearray(128)
    header[0:3] = b"QV\x02"
    header[7] = 1
    header[8] = 14
    header[10], header[11] = records & 0xFF, records >> 8
    header[12] = 2
    header[15], header[16], header[19], header[20] = 1, 2, 4, 12
    body = bytearray()
    for r in range(records):
        code = 1000 + r * 7
        body += bytes([code & 0xFF, code >> 8]) + names[r % len(names)].ljust(12).encode()
    return bytes(header + body)
