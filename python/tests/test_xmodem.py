# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""XMODEM through dirir.xmodem against lrzsz (behind socat) and against itself."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import List, Optional, Tuple

import pytest

import dirir
from conftest import lrzsz, socat_pty

DATA = bytes((i * 7) & 0xFF for i in range(3000))  # 24 blocks, the last one short
PADDED = DATA + b"\x1a" * (-len(DATA) % 128)


def test_send_to_lrzsz_rx(tmp_path: Path) -> None:
    _, rx, _ = lrzsz()
    source = tmp_path / "in.bin"
    source.write_bytes(DATA)
    # rx starts after our sender (a start empties the port) and runs in its folder
    # (lrzsz takes plain names); it answers the end only after a second of quiet.
    peer, path = socat_pty(str(tmp_path), f"SYSTEM:sleep 0.3; cd {tmp_path} && {rx} -X -b -q "
                                          "out.bin; sleep 0.5")
    shown: List[Tuple[int, Optional[int]]] = []
    with dirir.Port(path, rate=115200) as port:
        sent = dirir.xmodem.send(port, source, lambda d, t: shown.append((d, t)),
                                 eot_wait_ms=10000, ack_wait_ms=5000)
    assert peer.wait(20) == 0
    assert sent == 24 and shown[-1] == (24, 24)
    assert (tmp_path / "out.bin").read_bytes() == PADDED


def test_receive_from_lrzsz_sx(tmp_path: Path) -> None:
    sx, _, _ = lrzsz()
    (tmp_path / "in.bin").write_bytes(DATA)
    peer, path = socat_pty(str(tmp_path), f"SYSTEM:sleep 0.3; cd {tmp_path} && exec {sx} -X -b "
                                          "-q in.bin")
    shown: List[int] = []
    with dirir.Port(path, rate=115200) as port:
        received = dirir.xmodem.receive(port, tmp_path / "got.bin",
                                        lambda d, t: shown.append(d) if t is None else None)
    peer.wait(20)
    assert received == 24 and shown[-1] == 24
    assert (tmp_path / "got.bin").read_bytes() == PADDED


def test_our_sender_to_our_receiver_while_another_thread_waits(tmp_path: Path) -> None:
    lrzsz()
    joined, a = socat_pty(str(tmp_path), f"PTY,rawer,link={tmp_path}/far")
    source = tmp_path / "in.bin"
    source.write_bytes(DATA)
    result: List[int] = []
    try:
        with dirir.Port(a, rate=115200) as sending, dirir.Port(f"{tmp_path}/far") as receiving:
            sender = threading.Thread(
                target=lambda: result.append(dirir.xmodem.send(sending, source)))
            sender.start()
            assert dirir.xmodem.receive(receiving, tmp_path / "out.bin") == 24
            sender.join(20)
    finally:
        joined.terminate()
        joined.wait()
    assert result == [24]
    assert (tmp_path / "out.bin").read_bytes() == PADDED


def test_progress_returning_false_aborts_and_keeps_the_old_file(tmp_path: Path) -> None:
    sx, _, _ = lrzsz()
    # Long enough to be seen under way: the library takes a block in one read.
    (tmp_path / "in.bin").write_bytes(DATA * 200)
    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"the old contents")
    peer, path = socat_pty(str(tmp_path), f"SYSTEM:sleep 0.3; cd {tmp_path} && exec {sx} -X -b "
                                          "-q in.bin")
    with dirir.Port(path, rate=115200) as port:
        with pytest.raises(dirir.XModemError) as e:
            dirir.xmodem.receive(port, kept, lambda done, total: done < 1)
    peer.terminate()
    peer.wait()
    assert e.value.code == -407 and e.value.family == "xmodem"
    assert kept.read_bytes() == b"the old contents"


@pytest.mark.parametrize("what, code", [("index", -2), ("file", -406)])
def test_start_failures(pty_pair: Tuple[int, str], tmp_path: Path, what: str, code: int) -> None:
    _, path = pty_pair
    with dirir.Port(path, index=200 if what == "index" else None) as port:
        with pytest.raises(dirir.XModemError) as e:
            dirir.xmodem.send(port, tmp_path / "missing.bin")
    assert e.value.code == code
