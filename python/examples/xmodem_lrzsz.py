#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Sends a file by XMODEM to lrzsz's rx and receives it back from sx, over a pty.

    python3 xmodem_lrzsz.py [FILE]       # default: 4 KiB of sample bytes

Needs lrzsz and socat (Debian packages of the same names).
"""

from __future__ import annotations

import argparse
import os
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Optional

import dirir


def peer(command: str) -> "tuple[subprocess.Popen[bytes], str]":
    """socat running ``command`` on the far side of a new pty; returns it and the pty path."""
    folder = tempfile.mkdtemp()
    link = os.path.join(folder, "pty")
    process = subprocess.Popen(["socat", f"PTY,rawer,link={link}", f"SYSTEM:{command}"],
                               stderr=subprocess.DEVNULL)
    while not os.path.exists(link):
        time.sleep(0.01)
    return process, link


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", help="file to send (default: sample bytes)")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        source = Path(options.file or Path(folder, "sample.bin"))
        if not options.file:
            source.write_bytes(bytes(range(256)) * 16)
        at_rx = Path(folder, "at_rx.bin")
        back = Path(folder, "back.bin")

        def shown(done: int, total: Optional[int]) -> None:
            print(f"\rblock {done}/{total if total is not None else '?'}", end="", flush=True)

        # lrzsz takes plain names only, so it runs in the folder. The sender starts first (a start empties the port, so an earlier NAK would be
        # lost); rx answers the end only after a second of quiet: the sender waits 3 s.
        rx, path = peer(f"sleep 0.5; cd {folder} && rx -X -b -q at_rx.bin; sleep 0.5")
        with dirir.Port(path, rate=115200) as port:
            sent = dirir.xmodem.send(port, source, progress=shown, eot_wait_ms=3000)
        rx.wait(10)
        print(f"\nsent {sent} blocks to rx")

        sx, path = peer(f"sleep 0.3; cd {folder} && exec sx -X -b -q at_rx.bin")
        with dirir.Port(path, rate=115200) as port:
            received = dirir.xmodem.receive(port, back, progress=shown)
        sx.wait(10)
        print(f"\nreceived {received} blocks from sx")
        same = back.read_bytes()[:source.stat().st_size] == source.read_bytes()
        print("the file came back unchanged" if same else "the file came back changed")
        return 0 if same else 1


if __name__ == "__main__":
    raise SystemExit(main())
