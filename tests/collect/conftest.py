# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The collector as a process: `dirir collect` on simulated terminal networks
(`dirir sim terminals --tcp`), its store read back as another program would."""

import os
import re
import signal
import sqlite3
import subprocess
import time
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("DIRIR_BUILD", "build/plain"))
DIRIR = str(BUILD / "dirir")


def wait_for(predicate, timeout=15.0, what="the condition"):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            pytest.fail(f"waited {timeout} s for {what}")
        time.sleep(0.05)


class Terminals:
    """`dirir sim terminals --tcp PORT` in a process of its own; restart keeps the port."""

    def __init__(self, *options, port=0):
        self.options = list(options)
        self.port = port
        self.process = None
        self.start()

    def start(self, *options):
        if options:
            self.options = list(options)
        for _ in range(50):
            self.process = subprocess.Popen([DIRIR, "sim", "terminals", "--tcp", str(self.port), *self.options],
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            first = self.process.stdout.readline()
            found = re.match(r"tcp 127\.0\.0\.1:(\d+)", first)
            if found:
                self.port = int(found.group(1))
                return
            self.process.wait()
            time.sleep(0.1)  # the port of a listener just stopped may linger
        pytest.fail(f"the simulated terminals did not start on port {self.port}")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class Collector:
    """`dirir collect CONFIG`, its log (stderr) kept in a file."""

    def __init__(self, config, *extra):
        self.config = config
        self.log_path = Path(str(config) + ".log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([DIRIR, "collect", *extra, str(config)], stdout=subprocess.DEVNULL,
                                        stderr=self.log)

    def text(self):
        return self.log_path.read_text(errors="replace")

    def wait_log(self, pattern, count=1, timeout=15.0):
        wait_for(lambda: len(re.findall(pattern, self.text())) >= count, timeout, f"{pattern!r} in the log")

    def send(self, number):
        self.process.send_signal(number)

    def stop(self, number=signal.SIGTERM, timeout=10):
        if self.process.poll() is None:
            self.process.send_signal(number)
        rc = self.process.wait(timeout=timeout)
        self.log.close()
        return rc


class SqliteStore:
    """The store as another program reads it."""

    def __init__(self, folder):
        self.path = Path(folder) / "collect.db"
        self.url = f"sqlite:{self.path}"

    def rows(self, sql):
        if not self.path.exists():
            return []
        with sqlite3.connect(self.path, timeout=10) as db:
            try:
                return db.execute(sql).fetchall()
            except sqlite3.OperationalError as e:
                # The file is there a moment before the collector's tables.
                if "no such table" in str(e):
                    return []
                raise


@pytest.fixture
def store(tmp_path):
    return SqliteStore(tmp_path)


@pytest.fixture
def running():
    """Everything a test started, stopped at its end."""
    started = []
    yield started
    for thing in reversed(started):
        try:
            thing.stop()
        except Exception:  # noqa: BLE001 - a cleanup must reach every process
            pass


def line_toml(name, port, terminals=(1, 2), extra=""):
    return (f'[[line]]\nname = "{name}"\ntcp = "127.0.0.1:{port}"\n'
            f'terminals = [{", ".join(map(str, terminals))}]\ntimeout_ms = 100\n{extra}')


def write_config(path, store, lines, collector="proc"):
    path.write_text(f'collector = "{collector}"\n[store]\nurl = "{store.url}"\n[web]\nlisten = ""\n{lines}')
    return path
