# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""NetworkMaster against `dirir sim terminals`: transactions, statistics, commands, transfers."""

from __future__ import annotations

import datetime
import threading
import time
from pathlib import Path
from typing import Iterator, List, Optional, Tuple

import pytest

import dirir
from dirir import raw

DATA = bytes(range(256)) * 2 + b"tail"  # five blocks, the last one short


@pytest.fixture
def net(transport: str) -> Iterator[dirir.sim.TerminalNetwork]:
    with dirir.sim.TerminalNetwork(count=4, files={(2, 5): DATA, (3, 0): DATA[:300]},
                                   silent=[4], tcp=transport == "tcp") as simulated:
        yield simulated


@pytest.fixture
def master(net: dirir.sim.TerminalNetwork) -> Iterator[dirir.NetworkMaster]:
    with dirir.NetworkMaster(net.device, tcp=net.tcp, rate=115200) as m:
        m.set_timeouts(ack_ms=300, poll_answer_ms=300)  # the silent terminal fails sooner
        yield m


def test_send_waits_for_the_acknowledgement(master: dirir.NetworkMaster) -> None:
    master.send(2, b"DOOR OPEN")
    stats = master.terminal_stats(2)
    assert stats.transactions == 1 and stats.bytes_sent == 9 and stats.failures == 0
    master.clear_stats(2)
    assert master.terminal_stats(2).transactions == 0


@pytest.mark.parametrize("terminal, data, code", [
    (4, b"x", -120),          # silent: never acknowledged
    (33, b"x", -107),         # no such address
    (1, b"x" * 1015, -108),   # longer than a message holds
])
def test_send_failures_raise_network_errors(master: dirir.NetworkMaster, terminal: int,
                                            data: bytes, code: int) -> None:
    with pytest.raises(dirir.NetworkError) as e:
        master.send(terminal, data)
    assert e.value.code == code and e.value.family == "netm" and e.value.text


def test_clock_remote_and_commands_reach_the_terminal(net: dirir.sim.TerminalNetwork,
                                                      master: dirir.NetworkMaster) -> None:
    master.set_clock(1, datetime.datetime(2027, 1, 2, 15, 30, 5))
    master.set_clock(1)
    master.remote(1, True)
    master.remote(1, False)
    master.command(1, 'DISP "READY"')
    net.stop()
    log = net.log()
    assert 'CLOCK "02/01/27","15:30:05"' in log
    assert 'DISP "READY"' in log and "REMOTE" in log


def test_polling_settings(master: dirir.NetworkMaster) -> None:
    master.poll(1, weight=3)
    assert raw.QVnetmGetConfig(master.index, 7, 1) == 3
    assert not master.polling
    master.start_polling(interval_ms=50)
    assert master.polling
    with pytest.raises(dirir.NetworkError) as e:
        master.start_polling()
    assert e.value.code == -115
    master.stop_polling()
    with pytest.raises(dirir.NetworkError):
        master.poll(1, weight=11)


def test_fetch_and_send_files_and_programs(net: dirir.sim.TerminalNetwork,
                                           master: dirir.NetworkMaster, tmp_path: Path) -> None:
    shown: List[Tuple[int, Optional[int]]] = []
    fetched = tmp_path / "fetched.dat"
    blocks = master.fetch_file(2, 5, fetched, progress=lambda d, t: shown.append((d, t)))
    assert fetched.read_bytes() == DATA and blocks == 5
    assert shown[-1] == (5, None)
    program = tmp_path / "program.bin"
    assert master.fetch_program(3, program) == 3
    assert program.read_bytes() == DATA[:300]

    shown.clear()
    assert master.send_file(1, 7, fetched, progress=lambda d, t: shown.append((d, t))) == 5
    assert shown[-1] == (5, 5)
    assert master.send_program(1, program) == 3
    net.stop()
    padded = DATA + b"\x1a" * (-len(DATA) % 128)
    assert net.file(1, 7) == padded
    assert net.file(1, 0) == DATA[:300] + b"\x1a" * (-300 % 128)


def test_a_progress_callback_aborts_and_keeps_the_old_file(master: dirir.NetworkMaster,
                                                           tmp_path: Path) -> None:
    kept = tmp_path / "kept.dat"
    kept.write_bytes(b"the old contents")
    with pytest.raises(dirir.NetworkError) as e:
        master.fetch_file(2, 5, kept, progress=lambda done, total: done < 2)
    assert e.value.code == raw.NETM_TRANSFER_ABORTED
    assert kept.read_bytes() == b"the old contents"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.dat"]


def test_an_exception_in_the_progress_callback_stops_the_transfer(
        master: dirir.NetworkMaster, tmp_path: Path) -> None:
    def broken(done: int, total: Optional[int]) -> None:
        if done == 1:
            raise RuntimeError("display gone")

    with pytest.raises(RuntimeError, match="display gone"):
        master.send_file(1, 3, _write(tmp_path / "a.dat", DATA), progress=broken)
    master.send(1, b"still usable")


def test_transfer_failures(master: dirir.NetworkMaster, tmp_path: Path) -> None:
    with pytest.raises(dirir.NetworkError) as e:
        master.send_file(1, 3, tmp_path / "missing.dat")
    assert e.value.code == -201
    with pytest.raises(dirir.NetworkError) as e:
        master.fetch_file(4, 1, tmp_path / "never.dat")
    assert e.value.code < 0
    assert not (tmp_path / "never.dat").exists()


def test_a_closed_master_raises_not_open(net: dirir.sim.TerminalNetwork) -> None:
    master = dirir.NetworkMaster(net.device, tcp=net.tcp)
    index = master.index
    master.close()
    assert raw.ComGetConfig(index, raw.COM_CFG_OPEN) == 0
    with pytest.raises(dirir.NetworkError) as e:
        master.send(1, b"x")
    assert e.value.code == raw.NETM_NOT_OPEN


def test_open_failures_name_the_line(tmp_path: Path) -> None:
    with pytest.raises(dirir.NetworkError) as e:
        dirir.NetworkMaster(tmp_path / "none")
    assert str(tmp_path / "none") in str(e.value)
    with pytest.raises(dirir.NetworkError) as e:
        dirir.NetworkMaster("/dev/null", network=4)
    assert e.value.code == -101


def _write(path: Path, data: bytes) -> Path:
    path.write_bytes(data)
    return path


@pytest.fixture
def queued(transport: str) -> Iterator[dirir.NetworkMaster]:
    queue = {1: ["hello"], 2: ["first", "second"], 3: ["x" * 200]}
    with dirir.sim.TerminalNetwork(count=3, queue=queue, tcp=transport == "tcp") as simulated:
        with dirir.NetworkMaster(simulated.device, tcp=simulated.tcp, rate=115200) as m:
            yield m


def test_messages_come_in_order_and_the_iterator_ends_when_the_line_is_quiet(
        queued: dirir.NetworkMaster) -> None:
    for terminal in (1, 2, 3):
        queued.poll(terminal)
    queued.start_polling(interval_ms=10)
    got = [(m.terminal, m.data) for m in queued.messages(timeout=1.0)]
    assert sorted(got) == [(1, b"hello"), (2, b"first"), (2, b"second"), (3, b"x" * 200)]
    assert [d for t, d in got if t == 2] == [b"first", b"second"]
    assert queued.receive(timeout=0.1) is None and queued.in_waiting == 0


def test_receive_after_a_poll_and_a_message_is_frozen(queued: dirir.NetworkMaster) -> None:
    assert queued.receive(timeout=0) is None
    queued.poll_once(1)
    message = queued.receive(timeout=5)
    assert message is not None and (message.terminal, message.data) == (1, b"hello")
    assert message.received_at.tzinfo is datetime.timezone.utc
    with pytest.raises(AttributeError):
        message.data = b"changed"  # type: ignore[misc]


def test_one_thread_waits_for_messages_while_another_sends(queued: dirir.NetworkMaster) -> None:
    received: List[dirir.Message] = []
    failures: List[BaseException] = []

    def collect() -> None:
        try:
            received.extend(queued.messages())  # no limit: ends when the master closes
        except BaseException as e:  # reported below
            failures.append(e)

    waiter = threading.Thread(target=collect)
    waiter.start()
    for n in range(5):
        queued.send(3, b"message %d" % n)
    queued.poll_once(2)
    queued.poll_once(2)
    deadline = time.monotonic() + 10
    while len(received) < 2 and time.monotonic() < deadline:
        time.sleep(0.01)
    queued.close()
    waiter.join(10)
    assert not waiter.is_alive() and failures == []
    assert [m.data for m in received] == [b"first", b"second"]


@pytest.mark.parametrize("target, polled, code", [(1, 4, None), (4, 1, -120)])
def test_a_poll_ending_beside_a_message_does_not_decide_its_outcome(
        target: int, polled: int, code: Optional[int]) -> None:
    """QVnetmWaitCom reports whichever transaction ended last; polls of another
    terminal end all the time here (terminal 4 is silent), so only the
    terminal's own counters may say how each message ended."""
    with dirir.sim.TerminalNetwork(count=4, silent=[4]) as simulated:
        with dirir.NetworkMaster(simulated.device, rate=115200, network=1) as m:
            m.set_timeouts(ack_ms=30, poll_answer_ms=30)
            m.poll(polled)
            m.start_polling(interval_ms=10)
            codes: List[Optional[int]] = []
            for n in range(40):
                try:
                    m.send(target, b"message %d" % n)
                    codes.append(None)
                except dirir.NetworkError as e:
                    codes.append(e.code)
            assert codes == [code] * 40
