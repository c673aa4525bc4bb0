# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""RadioLink against `dirir sim base`: commands, messages, pings, events, information, settings."""

from __future__ import annotations

from typing import Iterator, List

import pytest

import dirir
from dirir import raw


@pytest.fixture
def base(transport: str) -> Iterator[dirir.sim.BaseStation]:
    with dirir.sim.BaseStation(terminals=3, echo=True, tcp=transport == "tcp") as station:
        yield station


@pytest.fixture
def link(base: dirir.sim.BaseStation) -> Iterator[dirir.RadioLink]:
    with dirir.RadioLink(base.device, tcp=base.tcp) as opened:
        yield opened


def _texts(link: dirir.RadioLink, count: int) -> List[dirir.RadioText]:
    """The next ``count`` texts, each waited for."""
    texts: List[dirir.RadioText] = []
    for _ in range(count):
        text = link.receive(timeout=10)
        assert text is not None
        texts.append(text)
    return texts


def test_version_and_the_link_index(link: dirir.RadioLink) -> None:
    assert link.version.startswith("DIRbase")
    assert link.is_open and 0 <= link.index < raw.COM_PORT_COUNT


def test_a_message_is_delivered_and_echoed(link: dirir.RadioLink) -> None:
    ref = link.send(2, b"hello \x00\xff")
    assert 1 <= ref <= 255
    texts = _texts(link, 2)
    kinds = {t.kind: t for t in texts}
    assert kinds["MT"].terminal == 2 and kinds["MT"].ref == ref
    assert kinds["RM"].terminal == 2 and kinds["RM"].data == b"hello \x00\xff"


def test_a_ping_is_answered(link: dirir.RadioLink) -> None:
    ref = link.ping(1, b"p")
    (answer,) = _texts(link, 1)
    assert answer.kind == "PR" and answer.terminal == 1 and answer.ref == ref


def test_terminal_and_repeater_information(link: dirir.RadioLink) -> None:
    link.send(1, b"x")
    info = link.terminal_info(1)
    assert info.number == 1 and len(info.values) == 10 and info.values[0] >= 1
    link.clear_terminal_info(1)
    assert link.terminal_info(1).values[0] == 0
    repeater = link.repeater_info(3)
    assert repeater.number == 3 and len(repeater.values) == 7
    link.clear_repeater_info(3)


def test_configuration_as_a_mapping(link: dirir.RadioLink) -> None:
    config = link.get_config()
    assert set(dirir.radio.CONFIG_KEYS) <= set(config) and "Switches" in config
    link.set_config({"TxRetries": 5}, NetId=7)
    changed = link.get_config()
    assert changed["NetId"] == 7 and changed["TxRetries"] == 5
    with pytest.raises(KeyError):
        link.set_config(NoSuchKey=1)
    assert link.get_config()["NetId"] == 7  # nothing sent for a refused mapping


def test_radio_settings(link: dirir.RadioLink) -> None:
    before = link.radio_config(1)
    assert len(before) == 8
    link.set_radio_config(1, 3, 42)
    assert link.radio_config(1)[2] == 42
    with pytest.raises(dirir.RadioError) as e:
        link.radio_config(2)
    assert e.value.code == -506


def test_errors_of_the_radio_family(link: dirir.RadioLink) -> None:
    with pytest.raises(dirir.RadioError) as e:
        link.terminal_info(64)
    assert e.value.code == -505 and e.value.family == "rfnet"
    link.close()
    with pytest.raises(dirir.RadioError) as e:
        link.ping(1)
    assert e.value.code == raw.RFNET_ERR_NOT_OPEN


def test_no_base_station_is_an_open_error(pty_pair: "tuple[int, str]") -> None:
    _, path = pty_pair
    with pytest.raises(dirir.RadioError) as e:
        dirir.RadioLink(path)
    assert e.value.code == -518 and path in str(e.value)


def test_the_iterator_ends_when_the_network_is_quiet(link: dirir.RadioLink) -> None:
    link.send(3, b"one")
    kinds = sorted(text.kind for text in link.messages(timeout=1.0))
    assert kinds == ["MT", "RM"]
    assert link.receive(timeout=0) is None
