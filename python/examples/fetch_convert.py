#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Fetches a data file from a terminal and converts it to CSV and DBF.

    python3 fetch_convert.py                       # from a simulated terminal
    python3 fetch_convert.py /dev/ttyUSB0 --terminal 2 --number 5 --out stock

writes OUT.dat (as the terminal keeps it), OUT.csv and OUT.dbf.
"""

from __future__ import annotations

import argparse
import contextlib
import tempfile
from pathlib import Path
from typing import Iterator, Optional

import dirir

LAYOUT = ["ID=int", "PRICE=num:10.2", "NAME=text:12"]


@contextlib.contextmanager
def line(device: Optional[str], terminal: int, number: int) -> Iterator[Optional[str]]:
    if device:
        yield device
        return
    # A data file for the simulated terminal, made by the library's own converter.
    with tempfile.TemporaryDirectory() as folder:
        ascii_file = Path(folder, "stock.txt")
        ascii_file.write_text('1,2.5,"BOLTS"\r\n2,0.75,"NUTS"\r\n3,12,"HAMMER"\r\n')
        data_file = Path(folder, "stock.dat")
        dirir.convert.from_ascii(ascii_file, data_file, ["int", "num", "text:12"])
        with dirir.sim.TerminalNetwork(count=terminal, files={(terminal, number): data_file}) as net:
            yield net.device


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("device", nargs="?", help="serial device (default: a simulated line)")
    parser.add_argument("--terminal", type=int, default=2)
    parser.add_argument("--number", type=int, default=5, help="file number on the terminal")
    parser.add_argument("--out", default="stock", help="output name without extension")
    options = parser.parse_args()

    def shown(done: int, total: Optional[int]) -> None:
        print(f"\rblock {done}", end="", flush=True)

    with line(options.device, options.terminal, options.number) as device:
        with dirir.NetworkMaster(device) as master:
            blocks = master.fetch_file(options.terminal, options.number,
                                       f"{options.out}.dat", progress=shown)
    print(f"\nfetched {blocks} blocks into {options.out}.dat")
    dirir.convert.to_csv(f"{options.out}.dat", f"{options.out}.csv",
                         [item.split("=")[0] for item in LAYOUT])
    dirir.convert.to_dbf(f"{options.out}.dat", f"{options.out}.dbf", LAYOUT)
    print(Path(f"{options.out}.csv").read_text(encoding="utf-8"), end="")
    print(f"wrote {options.out}.csv and {options.out}.dbf")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
