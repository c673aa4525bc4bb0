# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The three example scripts run as a user runs them, against the simulators and lrzsz."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import lrzsz

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


def run(script: str, *args: str, cwd: Path) -> str:
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=120, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_collect(tmp_path: Path) -> None:
    out = run("collect.py", "--seconds", "1", cwd=tmp_path)
    assert "terminal 1: DOOR OPEN" in out and "terminal 3: BADGE 0042" in out
    assert "4 messages" in out


def test_fetch_and_convert(tmp_path: Path) -> None:
    out = run("fetch_convert.py", "--out", "stock", cwd=tmp_path)
    assert "fetched 2 blocks" in out
    assert (tmp_path / "stock.csv").read_bytes().startswith(b"ID,PRICE,NAME\r\n1,2.5,BOLTS\r\n")
    assert (tmp_path / "stock.dbf").stat().st_size > 0


def test_xmodem_with_lrzsz(tmp_path: Path) -> None:
    lrzsz()
    out = run("xmodem_lrzsz.py", cwd=tmp_path)
    assert "the file came back unchanged" in out
