# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Shared fixtures: pty pairs, loopback listeners and the project's simulators."""

from __future__ import annotations

import os
import socket
import subprocess
import sys
import tty
from typing import Iterator, Tuple

import pytest

import dirir


@pytest.fixture
def pty_pair() -> Iterator[Tuple[int, str]]:
    """A raw pty: the master's descriptor (the far end) and the slave's path (for the port)."""
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    path = os.ttyname(slave)
    os.close(slave)
    yield master, path
    os.close(master)


@pytest.fixture
def listener() -> Iterator[socket.socket]:
    """A TCP listener on 127.0.0.1 (port chosen by the system)."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(10)
    yield server
    server.close()


@pytest.fixture(params=["pty", "tcp"])
def transport(request: pytest.FixtureRequest) -> str:
    """Each line test once on a pty and once over TCP."""
    return str(request.param)


def run_python(code: str, *args: str, timeout: float = 60) -> "subprocess.Popen[str]":
    """A Python child running ``code`` with the same package and library."""
    # A test run started in the background inherits SIGINT ignored, and Python then
    # keeps it ignored: the child gets the default back, as in a terminal.
    return subprocess.Popen([sys.executable, "-c", code, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=dict(os.environ),
                            preexec_fn=_default_sigint)


def _default_sigint() -> None:
    import signal

    signal.signal(signal.SIGINT, signal.SIG_DFL)


def lrzsz() -> Tuple[str, str, str]:
    """The lrzsz and socat programs (Debian names them sx/rx or lsx/lrx)."""
    import shutil

    sx = shutil.which("sx") or shutil.which("lsx")
    rx = shutil.which("rx") or shutil.which("lrx")
    socat = shutil.which("socat")
    if not (sx and rx and socat):
        pytest.skip("lrzsz and socat are needed (./dev installs them)")
    return sx, rx, socat


def socat_pty(folder: str, other: str) -> "Tuple[subprocess.Popen[bytes], str]":
    """socat joining a new pty (its path returned) to ``other`` (a socat address)."""
    import time

    link = os.path.join(folder, f"pty{len(os.listdir(folder))}")
    process = subprocess.Popen(["socat", f"PTY,rawer,link={link}", other],
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(link) and time.monotonic() < deadline:
        time.sleep(0.01)
    return process, link


__all__ = ["dirir", "run_python", "lrzsz", "socat_pty"]
