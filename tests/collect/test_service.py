# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""`dirir collect` as a service: its checks, signals, the second collector, `send`."""

import signal
import time

import pytest

import subprocess
from pathlib import Path

from conftest import BUILD, DIRIR, Collector, Terminals, line_toml, wait_for, write_config


BAD_CONFIGS = [
    # (what, text, line, column, words)
    ("malformed", "[[line]\n", 1, 8, "expected"),
    ("line_twice", '[[line]]\nname="a"\ndevice="/d"\n[[line]]\nname="a"\ndevice="/e"\n', 4, 1, "used by two"),
    ("terminal_outside", '[[line]]\ndevice="/d"\nterminals=[0]\n', 3, 12, "outside 1..32"),
    ("unknown_key", '[[line]]\ndevice="/d"\nbaud=9600\n', 3, 1, 'unknown key "baud"'),
    ("impossible_time", '[[line]]\ndevice="/d"\n[[line.job]]\nset_clock=true\nat=["25:00"]\n', 5, 5,
     "impossible time"),
    ("save_outside", '[[line]]\ndevice="/d"\n[[line.job]]\nfetch_file=1\nevery="1h"\nsave="/x/../../etc/{file}"\n',
     6, 6, "inside its folder"),
]


@pytest.mark.parametrize("what,text,line,column,words", BAD_CONFIGS, ids=[c[0] for c in BAD_CONFIGS])
def test_check_names_the_place_and_exits_2(tmp_path, what, text, line, column, words):
    config = tmp_path / "site.toml"
    config.write_text(text)
    for extra in (["--check"], []):  # refused the same way before anything opens
        result = subprocess.run([DIRIR, "collect", *extra, str(config)], capture_output=True, text=True, timeout=30)
        assert result.returncode == 2, result.stderr
        assert f"{config}:{line}:{column}: " in result.stderr and words in result.stderr, result.stderr
    assert not (tmp_path / "dirir-collect.db").exists()


def test_check_accepts_a_sound_configuration(tmp_path, store):
    config = write_config(tmp_path / "site.toml", store, line_toml("dock", 4001))
    result = subprocess.run([DIRIR, "collect", "--check", str(config)], capture_output=True, text=True, timeout=30)
    assert result.returncode == 0, result.stderr
    assert "1 line" in result.stdout
    assert not store.path.exists()  # --check opens nothing


def test_the_shipped_configurations_pass_the_check():
    source = Path(__file__).resolve().parents[2]
    for config in (source / "collect" / "collect.example.toml", BUILD / "collect" / "collect.toml"):
        result = subprocess.run([DIRIR, "collect", "--check", str(config)], capture_output=True, text=True,
                                timeout=30)
        assert result.returncode == 0, f"{config}: {result.stderr}"


def test_sigterm_stores_everything_and_exits_0(tmp_path, store, running):
    terminals = Terminals("--count", "2", "--queue", "1:one", "--queue", "2:two")
    running.append(terminals)
    collector = Collector(write_config(tmp_path / "site.toml", store, line_toml("dock", terminals.port)))
    running.append(collector)
    wait_for(lambda: len(store.rows("SELECT id FROM messages")) == 2, what="two messages")
    started = time.monotonic()
    assert collector.stop(signal.SIGTERM) == 0
    assert time.monotonic() - started < 5
    assert sorted(r[0] for r in store.rows("SELECT text FROM messages")) == ["one", "two"]
    assert "everything is stored" in collector.text()


def test_sigint_stops_the_same_way(tmp_path, store, running):
    terminals = Terminals("--count", "1")
    running.append(terminals)
    collector = Collector(write_config(tmp_path / "site.toml", store, line_toml("dock", terminals.port, (1,))))
    running.append(collector)
    collector.wait_log("dock: line_opened")
    assert collector.stop(signal.SIGINT) == 0


def test_sighup_touches_only_the_lines_that_changed(tmp_path, store, running):
    dock, yard = Terminals("--count", "2"), Terminals("--count", "2", "--queue", "1:from the yard")
    running += [dock, yard]
    config = write_config(tmp_path / "site.toml", store, line_toml("dock", dock.port))
    collector = Collector(config)
    running.append(collector)
    collector.wait_log("dock: line_opened")
    # A line added, the dock's line as it was.
    write_config(config, store, line_toml("dock", dock.port) + line_toml("yard", yard.port))
    collector.send(signal.SIGHUP)
    collector.wait_log("yard: line_opened")
    wait_for(lambda: store.rows("SELECT text FROM messages"), what="the yard's message")
    collector.wait_log("config_reloaded 1 lines added, 0 changed, 0 removed")
    assert collector.text().count("dock: line_opened") == 1
    # The dock's line changed, the yard's removed.
    write_config(config, store, line_toml("dock", dock.port, extra="tries = 2\n"))
    collector.send(signal.SIGHUP)
    collector.wait_log("config_reloaded 0 lines added, 1 changed, 1 removed")
    collector.wait_log("dock: line_opened", count=2)
    # A broken file leaves everything running.
    config.write_text("[[line]\n")
    collector.send(signal.SIGHUP)
    collector.wait_log("config_reloaded refused")
    assert collector.process.poll() is None
    assert collector.stop() == 0
    kinds = [r[0] for r in store.rows("SELECT kind FROM events WHERE line = ''")]
    assert kinds.count("config_reloaded") == 3


def test_a_second_collector_on_the_store_is_refused(tmp_path, store, running):
    terminals = Terminals("--count", "1")
    running.append(terminals)
    config = write_config(tmp_path / "site.toml", store, line_toml("dock", terminals.port, (1,)))
    first = Collector(config)
    running.append(first)
    first.wait_log("dock: line_opened")
    second = subprocess.run([DIRIR, "collect", str(config)], capture_output=True, text=True, timeout=30)
    assert second.returncode == 1
    assert "another collector is already running on the store" in second.stderr
    assert first.process.poll() is None


def test_send_queues_an_outbox_row_the_collector_sends(tmp_path, store, running):
    terminals = Terminals("--count", "2")
    running.append(terminals)
    config = write_config(tmp_path / "site.toml", store, line_toml("dock", terminals.port))
    collector = Collector(config)
    running.append(collector)
    collector.wait_log("dock: line_opened")
    sent = subprocess.run([DIRIR, "collect", "send", str(config), "dock", "2", "Caf\u00e9 \u20ac5"],
                          capture_output=True, text=True, timeout=30)
    assert sent.returncode == 0, sent.stderr
    wait_for(lambda: store.rows("SELECT result, result_text FROM outbox WHERE result IS NOT NULL"),
             what="the outbox row's result")
    assert store.rows("SELECT result, result_text, text FROM outbox") == [(0, "sent", "Caf\u00e9 \u20ac5")]
    for args, words in ((["dock", "9", "x"], "no terminal 9"), (["gate", "1", "x"], 'no line "gate"'),
                        (["dock", "1", "\u2603"], "not in Windows-1252")):
        refused = subprocess.run([DIRIR, "collect", "send", str(config), *args], capture_output=True, text=True,
                                 timeout=30)
        assert refused.returncode == 2 and words in refused.stderr, refused.stderr
    assert collector.stop() == 0


def test_a_store_that_cannot_be_opened_waits_in_memory(tmp_path, running):
    # The store's folder is a file: nothing can be created there until it is a folder.
    blocked = tmp_path / "data"
    blocked.write_text("not a folder")

    class Later:
        url = f"sqlite:{blocked}/collect.db"

    terminals = Terminals("--count", "1", "--queue", "1:kept")
    running.append(terminals)
    collector = Collector(write_config(tmp_path / "site.toml", Later, line_toml("dock", terminals.port, (1,))))
    running.append(collector)
    collector.wait_log("store_failed")
    collector.wait_log("dock: line_opened")
    time.sleep(0.5)
    blocked.unlink()
    blocked.mkdir()
    collector.wait_log("store_back", timeout=20)
    assert collector.stop() == 0
    import sqlite3
    with sqlite3.connect(blocked / "collect.db") as db:
        assert db.execute("SELECT text FROM messages").fetchall() == [("kept",)]
        kinds = [r[0] for r in db.execute("SELECT kind FROM events ORDER BY id")]
    assert kinds[0] == "store_failed" and "store_back" in kinds


def test_sigterm_aborts_a_running_transfer_and_leaves_no_file(tmp_path, store, running):
    asc, data = tmp_path / "big.asc", tmp_path / "big.dat"
    # 17 MB: seconds of transfer even over loopback.
    asc.write_bytes(b"".join(b'%d,%d.5,"item %d"\r\n' % (n, n, n) for n in range(65000)))
    subprocess.run([DIRIR, "convert", "from-asc", str(asc), str(data), "-l", "int,num,text:250"], check=True,
                   capture_output=True, timeout=60)
    terminals = Terminals("--count", "1", "--file", f"1:5:{data}")
    running.append(terminals)
    job = '[[line.job]]\nfetch_file = 5\nevery = "1s"\nsave = "files/{file}.dat"\n'
    collector = Collector(write_config(tmp_path / "site.toml", store, line_toml("dock", terminals.port, (1,), job)))
    running.append(collector)
    collector.wait_log("job_started")
    time.sleep(0.3)
    started = time.monotonic()
    assert collector.stop(signal.SIGTERM) == 0
    assert time.monotonic() - started < 5
    folder = tmp_path / "files"
    assert not folder.exists() or list(folder.iterdir()) == []  # nothing half-written
    # Aborted (-206), or failed by the close a moment before the abort took it.
    (result,), = store.rows("SELECT result FROM files")
    assert result < 0
    assert store.rows("SELECT count(*) FROM events WHERE kind = 'job_ended'") == [(1,)]
