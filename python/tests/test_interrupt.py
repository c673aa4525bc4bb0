# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Ctrl-C during a wait: a child process blocked in the library gets SIGINT.

The child must raise KeyboardInterrupt (not wait for the library's limit)
and leave its line closed: the port index free again, files untouched.
"""

from __future__ import annotations

import signal
import time
from pathlib import Path
from typing import Iterator

import pytest

import dirir
from conftest import run_python

CHILD = r"""
import sys, time
import dirir
from dirir import raw
device, what, path = sys.argv[1], sys.argv[2], sys.argv[3]
master = None
try:
    with dirir.NetworkMaster(device) as master:
        master.set_timeouts(ack_ms=60000, poll_answer_ms=60000)
        print("ready", flush=True)
        if what == "receive":
            master.receive()                     # no limit
        elif what == "messages":
            for message in master.messages():
                pass
        elif what == "send":
            master.send(4, b"to the silent one")  # the wait for its acknowledgement
        elif what == "fetch":
            master.fetch_file(4, 1, path)        # a transfer whose polls go unanswered
    print("returned")
except KeyboardInterrupt:
    closed = not master.is_open and raw.ComGetConfig(master.index, raw.COM_CFG_OPEN) == 0
    print("interrupted", "closed" if closed else "left open", flush=True)
"""


@pytest.fixture(scope="module")
def net() -> Iterator[dirir.sim.TerminalNetwork]:
    with dirir.sim.TerminalNetwork(count=4, silent=[4]) as simulated:
        yield simulated


@pytest.mark.parametrize("what", ["receive", "messages", "send", "fetch"])
def test_ctrl_c_during_a_wait_raises_and_closes_the_line(
        net: dirir.sim.TerminalNetwork, what: str, tmp_path: Path) -> None:
    if what in ("receive", "messages") and "QVnetmWaitRx" in dirir.raw.missing:
        pytest.skip("the library has no QVnetmWaitRx")
    kept = tmp_path / "kept.dat"
    kept.write_bytes(b"old")
    assert net.device is not None
    child = run_python(CHILD, net.device, what, str(kept))
    assert child.stdout is not None
    assert child.stdout.readline().strip() == "ready"
    time.sleep(0.3)  # into the library's wait
    child.send_signal(signal.SIGINT)
    # Far below any of the waits' own limits (60 s acknowledgement, none for messages).
    out, err = child.communicate(timeout=20)
    assert out.strip() == "interrupted closed", err
    assert child.returncode == 0
    assert kept.read_bytes() == b"old"


XMODEM_CHILD = r"""
import ctypes, sys
import dirir
from dirir import raw
device, path = sys.argv[1], sys.argv[2]
port = dirir.Port(device)
try:
    print("ready", flush=True)
    dirir.xmodem.receive(port, path)  # nobody sends: it waits for the first block
except KeyboardInterrupt:
    record = raw.XModemProgress()
    raw.XModemRxStatus(port.index, ctypes.byref(record))
    port.close()
    print("interrupted", record.status, flush=True)
"""


def test_ctrl_c_during_an_xmodem_reception_aborts_it(pty_pair: "tuple[int, str]",
                                                     tmp_path: Path) -> None:
    _, device = pty_pair
    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"old")
    child = run_python(XMODEM_CHILD, device, str(kept))
    assert child.stdout is not None
    assert child.stdout.readline().strip() == "ready"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=20)
    assert out.split() == ["interrupted", "-407"], err  # aborted, no longer running
    assert kept.read_bytes() == b"old"


def test_a_line_left_open_is_closed_at_exit(net: dirir.sim.TerminalNetwork) -> None:
    assert net.device is not None
    child = run_python("import sys, dirir\nmaster = dirir.NetworkMaster(sys.argv[1])\n"
                       "master.start_polling()\nprint('opened', flush=True)\n", net.device)
    out, err = child.communicate(timeout=20)
    assert out.strip() == "opened" and child.returncode == 0, err
    with dirir.NetworkMaster(net.device) as master:  # the simulator's line is free again
        master.send(1, b"after")
