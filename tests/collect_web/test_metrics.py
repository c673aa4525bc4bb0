# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""/metrics read with Prometheus' own text parser (python3-prometheus-client),
its numbers checked against what the simulated terminals counted."""

import time

import pytest
from prometheus_client.parser import text_string_to_metric_families

from conftest import TOKEN, Collector, Sim, request, wait_for, wait_line_state


@pytest.fixture(scope="module")
def sim():
    s = Sim(lines=2, terminals=2)
    yield s
    s.close()


@pytest.fixture(scope="module")
def collector(sim, tmp_path_factory):
    # Terminal 3 of "dock" is not simulated: on network type 1 (every poll
    # wants an answer) its polls time out.
    c = Collector(tmp_path_factory.mktemp("metrics"),
                  [("dock", sim.ports[0], [1, 2, 3]), ("yard", sim.ports[1], [1])], network=1)
    c.wait_listening()
    wait_line_state(c, "dock", "open")
    wait_line_state(c, "yard", "open")
    yield c
    c.stop()


def scrape(collector):
    answer = request(collector.url + "/metrics")
    assert answer.status == 200
    assert answer.headers["Content-Type"].startswith("text/plain; version=0.0.4")
    families = {f.name: f for f in text_string_to_metric_families(answer.body.decode("utf-8"))}
    return families


def value(families, family, sample=None, **labels):
    for s in families[family].samples:
        if (sample is None or s.name == sample) and all(s.labels.get(k) == v for k, v in labels.items()):
            return s.value
    raise KeyError(f"{family} {labels}")


def test_names_types_and_version(collector):
    families = scrape(collector)
    kinds = {name: f.type for name, f in families.items()}
    # The parser drops _total from a counter family's name.
    for name in ["dirir_terminal_polls", "dirir_terminal_answers", "dirir_terminal_timeouts",
                 "dirir_terminal_errors", "dirir_messages_stored", "dirir_outbox_sent",
                 "dirir_outbox_failed", "dirir_transfer_bytes", "dirir_line_polls",
                 "dirir_line_errors"]:
        assert kinds[name] == "counter", name
        assert all(s.name == name + "_total" for s in families[name].samples)
    for name in ["dirir_line_up", "dirir_build_info", "dirir_terminal_silent", "dirir_store_up"]:
        assert kinds[name] == "gauge", name
    assert kinds["dirir_store_commit_seconds"] == "histogram"
    info = request(collector.url + "/api/info").json()
    build = families["dirir_build_info"].samples
    assert len(build) == 1 and build[0].labels["version"] == info["version"] and build[0].value == 1


def test_counts_match_the_simulators(collector, sim):
    for i in range(5):
        sim.queue(1, 1, f"count {i}")
    for text in ["first", "second"]:
        assert request(collector.url + "/api/outbox", method="POST", token=TOKEN,
                       body={"line": "yard", "terminal": 1, "text": text}).status == 201
    wait_for(lambda: len(sim.messages(1, 1)) == 2, what="both outbox messages at yard's terminal")
    wait_for(lambda: len(request(collector.url + "/api/messages?line=yard").json()["messages"]) == 5,
             what="the five messages stored")
    families = wait_for(lambda: (lambda f: f if value(f, "dirir_outbox_sent") == 2 else None)(
        scrape(collector)), what="the outbox counter")

    # The collector reads the master's counters every few seconds: a count lies
    # between what the simulator counted a few seconds before a scrape and after it.
    wait_for(lambda: value(scrape(collector), "dirir_terminal_polls", line="yard", terminal="1") > 10,
             what="yard's polls to be counted")
    before = sim.counters(1, 1)
    families = scrape(collector)
    after = sim.counters(1, 1)
    rate = after["polls"] / (time.monotonic() - collector.started) + 1
    for family, key in [("dirir_terminal_polls", "polls"), ("dirir_terminal_answers", "answers")]:
        counted = value(families, family, line="yard", terminal="1")
        assert before[key] - 3 * rate <= counted <= after[key] + 1, (family, counted, before, after)
    assert value(families, "dirir_line_up", line="yard") == 1
    assert value(families, "dirir_outbox_failed") == 0
    stored = len(request(collector.url + "/api/messages?limit=1000").json()["messages"])
    assert value(families, "dirir_messages_stored") == stored == 5

    sim.stop(1)
    wait_line_state(collector, "yard", "failed")
    wait_for(lambda: value(scrape(collector), "dirir_line_up", line="yard") == 0, what="yard down")
    assert value(scrape(collector), "dirir_line_up", line="dock") == 1
    sim.start(1)
    wait_line_state(collector, "yard", "open", timeout=90)


def test_a_terminal_that_never_answers(collector):
    families = wait_for(lambda: (lambda f: f if value(
        f, "dirir_terminal_silent", line="dock", terminal="3") == 1 else None)(scrape(collector)),
        what="dock's terminal 3 to count as silent")
    assert value(families, "dirir_terminal_answers", line="dock", terminal="3") == 0
    assert value(families, "dirir_terminal_timeouts", line="dock", terminal="3") > 0
    assert value(families, "dirir_terminal_silent", line="dock", terminal="1") == 0
    assert value(families, "dirir_terminal_answers", line="dock", terminal="1") > 0


def test_commit_time_histogram(collector):
    families = scrape(collector)
    buckets = [(float(s.labels["le"]), s.value) for s in families["dirir_store_commit_seconds"].samples
               if s.name.endswith("_bucket")]
    count = value(families, "dirir_store_commit_seconds", "dirir_store_commit_seconds_count")
    total = value(families, "dirir_store_commit_seconds", "dirir_store_commit_seconds_sum")
    assert buckets[-1] == (float("inf"), count)
    assert [b for b, _ in buckets] == sorted(b for b, _ in buckets)
    assert [v for _, v in buckets] == sorted(v for _, v in buckets)
    assert count >= 1 and total > 0
