# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""A serial line paced at its bit rate between two ptys, for the XMODEM benchmark.

    python3 paced_line.py RATE      prints the two ends' paths, runs until killed

Each byte takes 10 bit times (8N1) on its way, in each direction, as on a
real line; both ends stay open here, so a peer that closes its end does not
hang the line up.
"""

from __future__ import annotations

import os
import sys
import threading
import time
import tty


def _end() -> tuple[int, int, str]:
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def _carry(source: int, target: int, byte_time: float) -> None:
    free_at = 0.0
    while True:
        try:
            data = os.read(source, 4096)
        except OSError:
            time.sleep(0.01)
            continue
        for i in range(0, len(data), 16):
            chunk = data[i:i + 16]
            free_at = max(free_at, time.monotonic()) + len(chunk) * byte_time
            pause = free_at - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            os.write(target, chunk)


def main() -> None:
    rate = int(sys.argv[1])
    a_master, _a_slave, a_path = _end()
    b_master, _b_slave, b_path = _end()
    byte_time = 10.0 / rate
    for source, target in ((a_master, b_master), (b_master, a_master)):
        threading.Thread(target=_carry, args=(source, target, byte_time), daemon=True).start()
    print(a_path, b_path, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
