#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Collects the messages of a line of terminals and prints them as they come.

    python3 collect.py                      # against a simulated line of four terminals
    python3 collect.py /dev/ttyUSB0 --terminals 1-8
    python3 collect.py --tcp 127.0.0.1:4001 --seconds 60

Ctrl-C stops it; the line is closed and the statistics printed.
"""

from __future__ import annotations

import argparse
import contextlib
from typing import Iterator, List, Optional

import dirir


def terminals(text: str) -> List[int]:
    first, _, last = text.partition("-")
    return list(range(int(first), int(last or first) + 1))


@contextlib.contextmanager
def line(device: Optional[str], tcp: Optional[str]) -> Iterator[dirir.NetworkMaster]:
    if device or tcp:
        with dirir.NetworkMaster(device, tcp=tcp) as master:
            yield master
        return
    queue = {1: ["DOOR OPEN", "DOOR CLOSED"], 2: ["TEMP 21.5"], 3: ["BADGE 0042"]}
    with dirir.sim.TerminalNetwork(count=4, queue=queue) as net:
        print(f"simulated terminals 1..4 on {net.device}")
        with dirir.NetworkMaster(net.device) as master:
            yield master


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device", nargs="?", help="serial device (default: a simulated line)")
    parser.add_argument("--tcp", help="HOST:PORT of a terminal server")
    parser.add_argument("--terminals", type=terminals, default=terminals("1-4"))
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="stop after this long without a message")
    options = parser.parse_args()
    with line(options.device, options.tcp) as master:
        for terminal in options.terminals:
            master.poll(terminal)
        master.start_polling(interval_ms=20)
        count = 0
        try:
            for message in master.messages(timeout=options.seconds):
                count += 1
                print(f"{message.received_at:%H:%M:%S} terminal {message.terminal}: "
                      f"{message.data.decode('cp1252')}")
        except KeyboardInterrupt:
            print("stopped")
        for terminal in options.terminals:
            stats = master.terminal_stats(terminal)
            print(f"terminal {terminal}: {stats.polls} polls, {stats.failures} failures")
        print(f"{count} messages")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
