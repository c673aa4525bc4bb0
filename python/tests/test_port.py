# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Port: bytes both ways on a pty and over TCP, the pyserial-like surface, and its errors."""

from __future__ import annotations

import os
import socket
import threading
import time
from typing import Callable, List, Tuple

import pytest

import dirir
from dirir import raw


def test_bytes_both_ways_on_a_pty(pty_pair: Tuple[int, str]) -> None:
    far, path = pty_pair
    with dirir.Port(path, rate=115200) as port:
        assert port.write(b"hello") == 5
        assert os.read(far, 16) == b"hello"
        os.write(far, b"world!")
        assert port.read(6, timeout=5) == b"world!"
        assert port.in_waiting == 0
    assert not port.is_open


def test_read_returns_what_came_when_the_time_passes(pty_pair: Tuple[int, str]) -> None:
    far, path = pty_pair
    with dirir.Port(path, timeout=0.2) as port:
        os.write(far, b"abc")
        assert port.read(10) == b"abc"  # the port's default timeout
        assert port.read(10, timeout=0) == b""
        os.write(far, b"xyz")
        time.sleep(0.1)
        assert port.in_waiting == 3
        port.reset_input_buffer()
        assert port.read(3, timeout=0.1) == b""


def test_read_without_a_limit_waits_for_every_byte(pty_pair: Tuple[int, str]) -> None:
    far, path = pty_pair
    with dirir.Port(path) as port:
        threading.Timer(0.2, os.write, (far, b"late bytes")).start()
        assert port.read(10, timeout=None) == b"late bytes"


def test_a_large_write_arrives_whole(pty_pair: Tuple[int, str]) -> None:
    far, path = pty_pair
    data = bytes(range(256)) * 400  # more than one 32 KiB chunk
    received = bytearray()

    def drain() -> None:
        while len(received) < len(data):
            received.extend(os.read(far, 65536))

    with dirir.Port(path, rate=115200) as port:
        reader = threading.Thread(target=drain)  # once the slave is open: before, reads fail
        reader.start()
        assert port.write(data) == len(data)
        reader.join(10)
    assert bytes(received) == data


def test_modem_lines_and_break_on_a_pty(pty_pair: Tuple[int, str]) -> None:
    _, path = pty_pair
    with dirir.Port(path) as port:
        assert (port.cts, port.dsr, port.ri, port.cd) == (False, False, False, False)
        port.dtr = True
        port.rts = True
        assert port.dtr and port.rts
        port.send_break(0.01)
        port.reset_output_buffer()
        assert port.out_waiting == 0


def test_tcp_port_talks_to_a_loopback_peer(listener: socket.socket) -> None:
    host, number = listener.getsockname()
    with dirir.Port(tcp=f"{host}:{number}") as port:
        peer, _ = listener.accept()
        with peer:
            port.write(b"ping")
            assert peer.recv(16) == b"ping"
            peer.sendall(b"pong")
            assert port.read(4, timeout=5) == b"pong"
            assert port.cts is False


def test_lowest_free_index_is_taken_and_given_back(pty_pair: Tuple[int, str]) -> None:
    _, path = pty_pair
    with dirir.Port(path) as first:
        assert raw.ComGetConfig(first.index, raw.COM_CFG_OPEN) == 1
        taken = first.index
    with dirir.Port(path) as again:
        assert again.index == taken


def test_an_index_in_use_is_refused(pty_pair: Tuple[int, str]) -> None:
    _, path = pty_pair
    with dirir.Port(path, index=200) as port:
        assert port.index == 200
        with pytest.raises(dirir.PortError) as e:
            dirir.Port(path, index=200)
        assert e.value.code == -10


@pytest.mark.parametrize("kwargs, error", [
    ({}, ValueError),                                         # no line named
    ({"device": "/dev/null", "tcp": "127.0.0.1:1"}, ValueError),  # two lines
    ({"tcp": "127.0.0.1"}, ValueError),                       # no TCP port
    ({"device": "/dev/null", "parity": "X"}, ValueError),
    ({"device": "/dev/null", "index": 384}, ValueError),
])
def test_arguments_are_checked_before_anything_opens(kwargs: dict[str, object],
                                                     error: type) -> None:
    with pytest.raises(error):
        dirir.Port(**kwargs)  # type: ignore[arg-type]


def test_a_device_that_cannot_be_opened_names_itself(tmp_path: os.PathLike[str]) -> None:
    missing = os.path.join(os.fspath(tmp_path), "no-such-device")
    with pytest.raises(dirir.PortError) as e:
        dirir.Port(missing)
    assert e.value.code == raw.COM_ERR_DEVICE
    assert e.value.line == missing and missing in str(e.value)
    assert e.value.operation == "ComOpen" and e.value.family == "com"


def test_a_refused_connection_is_a_port_error(listener: socket.socket) -> None:
    host, number = listener.getsockname()
    listener.close()
    with pytest.raises(dirir.PortError) as e:
        dirir.Port(tcp=(host, number))
    assert e.value.code < 0 and f"{host}:{number}" in str(e.value)


def test_a_closed_port_raises_not_open(pty_pair: Tuple[int, str]) -> None:
    _, path = pty_pair
    port = dirir.Port(path)
    port.close()
    port.close()  # a second close does nothing
    calls: List[Callable[[], object]] = [lambda: port.write(b"x"),
                                         lambda: port.read(1, timeout=0),
                                         lambda: port.in_waiting]
    for call in calls:
        with pytest.raises(dirir.PortError) as e:
            call()
        assert e.value.code == raw.COM_ERR_NOT_OPEN
        assert "not open" in e.value.text


def test_result_sentences_come_from_the_library() -> None:
    e = dirir.errors.error(raw.DIRIR_FAMILY_NETM, -112, "QVnetmTxMsg")
    assert isinstance(e, dirir.NetworkError) and e.code == -112
    assert str(e).startswith("QVnetmTxMsg failed (-112): ")
    assert isinstance(dirir.errors.error(raw.DIRIR_FAMILY_NETM, -123, "x"), TimeoutError)
    assert isinstance(dirir.errors.error(raw.DIRIR_FAMILY_RFNET, -1, "x"), TimeoutError)
    assert dirir.library_version() == "DIRir32 v2.36"


def test_a_tcp_binding_left_on_the_index_gives_way_to_the_device(
        pty_pair: Tuple[int, str]) -> None:
    far, path = pty_pair
    assert raw.ComSetAddress(300, raw.COM_ADDRESS_TCP, b"127.0.0.1", 9) == 0
    with dirir.Port(path, index=300) as port:
        port.write(b"on the pty")
        assert os.read(far, 32) == b"on the pty"
