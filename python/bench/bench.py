# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Benchmarks of the Python package, each beside its C or lrzsz reference from the same run.

    python3 bench.py BUILD_DIR        (./dev bench runs it on build/bench)

- message round trip (send and its acknowledgement; a poll and taking its
  answer) through the package on the main thread, beside the same calls
  from C on the same simulated line, on a pty and on a line paced at
  115200 bit/s (goal: at most 1.3x at the median);
- a Python thread (and the main thread) waiting for messages on an idle
  master for 10 s: wake-ups per second and CPU, beside a C thread in
  QVnetmWaitRx (goal: under 1 wake-up a second);
- 64 KiB by XMODEM from Python to lrzsz rx, beside sx to rx, on the same
  line paced at 115200 bit/s (goal: at most 1.1x).
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable, List, Tuple

HERE = Path(__file__).resolve().parent
COUNT = 300
IDLE_SECONDS = 10


def row(name: str, python: float, reference: float, unit: str, goal: str) -> None:
    ratio = python / reference if reference else float("inf")
    print(f"{name:<44} {python:>10.4f} {reference:>10.4f} {unit:<6} {ratio:>6.2f}x  {goal}")


def thread_counts(tid: int) -> Tuple[int, float]:
    """Context switches and CPU seconds of one thread of this process."""
    switches = 0
    for line in Path(f"/proc/self/task/{tid}/status").read_text().splitlines():
        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
            switches += int(line.split()[1])
    fields = Path(f"/proc/self/task/{tid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return switches, ticks / os.sysconf("SC_CLK_TCK")


def c_reference(build: Path, folder: Path) -> Path:
    program = folder / "roundtrip"
    root = HERE.parent.parent
    subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-o", str(program),
                    str(HERE / "roundtrip.c"), f"-I{root / 'include'}", f"-L{build}",
                    f"-Wl,-rpath,{build}", "-lDIRir32", "-lpthread"], check=True)
    return program


def run_c(program: Path, *args: str) -> List[float]:
    out = subprocess.run([str(program), *args], check=True, capture_output=True, text=True)
    return [float(v) for v in out.stdout.split()]


def median_ms(call: Callable[[], object], count: int) -> float:
    times = []
    for _ in range(count):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


BATCHES = 6


def round_trips(program: Path, device: str, line: str) -> None:
    """C and Python take turns in batches, so a change in the machine's load hits both."""
    import dirir as d

    batch = COUNT // BATCHES
    c_send: List[float] = []
    c_poll: List[float] = []
    py_send: List[float] = []
    py_poll: List[float] = []
    for _ in range(BATCHES):
        c_send += run_c(program, "send", device, str(batch))
        c_poll += run_c(program, "poll", device, str(batch))
        with d.NetworkMaster(device, rate=115200, network=1) as master:
            py_send.append(median_ms(lambda: master.send(1, b"0123456789"), batch))

            def poll_and_take() -> None:
                master.poll_once(1)
                if master.receive(timeout=5) is None:
                    raise RuntimeError("no answer")

            py_poll.append(median_ms(poll_and_take, batch))
    m = statistics.median
    row(f"round trip, {line}: send (median)", m(py_send), m(c_send), "ms", "goal <= 1.3x C")
    row(f"round trip, {line}: poll + receive", m(py_poll), m(c_poll), "ms", "goal <= 1.3x C")


def paced_line(rate: int) -> Tuple["subprocess.Popen[str]", str, str]:
    """The two ends of a line paced at ``rate`` (paced_line.py)."""
    line = subprocess.Popen([sys.executable, str(HERE / "paced_line.py"), str(rate)],
                            stdout=subprocess.PIPE, text=True)
    assert line.stdout is not None
    a, b = line.stdout.readline().split()
    return line, a, b


def all_round_trips(program: Path) -> None:
    import dirir as d

    queue = {1: [f"answer {n}" for n in range(2 * COUNT + 10)]}
    with d.sim.TerminalNetwork(count=1, queue=queue) as net:
        assert net.device is not None
        round_trips(program, net.device, "pty")
    # The same terminals over TCP, carried to a line paced at 115200 bit/s.
    with d.sim.TerminalNetwork(count=1, queue=queue, tcp=True) as net:
        assert net.tcp is not None
        line, a, b = paced_line(115200)
        bridge = subprocess.Popen(["socat", f"FILE:{b},rawer", f"TCP:{net.tcp},nodelay"],
                                  stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        try:
            round_trips(program, a, "115200 bit/s")
        finally:
            bridge.kill()
            line.kill()
            bridge.wait()
            line.wait()


def idle(program: Path) -> None:
    import dirir as d
    from dirir import _waiter

    with d.sim.TerminalNetwork(count=1) as c_net, d.sim.TerminalNetwork(count=1) as net_a, \
            d.sim.TerminalNetwork(count=1) as net_b:
        assert c_net.device and net_a.device and net_b.device
        c_result: List[float] = []
        c_thread = threading.Thread(target=lambda: c_result.extend(
            run_c(program, "idle", str(c_net.device), str(IDLE_SECONDS))))
        c_thread.start()
        with d.NetworkMaster(net_a.device) as on_thread, d.NetworkMaster(net_b.device) as on_main:
            tid: List[int] = []

            def wait() -> None:
                tid.append(threading.get_native_id())
                for _ in on_thread.messages():  # ends when the master closes
                    pass

            waiter = threading.Thread(target=wait)
            waiter.start()
            time.sleep(0.2)
            before = thread_counts(tid[0])
            # The main thread waits too, for as long, through its worker.
            main_tid = threading.get_native_id()
            main_before = thread_counts(main_tid)
            workers = list(_waiter.native_ids)
            on_main.receive(timeout=IDLE_SECONDS)
            after = thread_counts(tid[0])
            main_after = thread_counts(main_tid)
            new_workers = [t for t in _waiter.native_ids if t not in workers]
            on_thread.close()
            waiter.join()
        c_thread.join()
    wakes = (after[0] - before[0]) / IDLE_SECONDS
    cpu = after[1] - before[1]
    main_wakes = (main_after[0] - main_before[0]) / IDLE_SECONDS
    print(f"{'idle wait, Python thread: wake-ups/s':<44} {wakes:>10.3f} {c_result[0]:>10.3f}"
          f" {'1/s':<6} {'':>7}  goal < 1/s (C thread in QVnetmWaitRx beside)")
    print(f"{'idle wait, Python thread: CPU s in 10 s':<44} {cpu:>10.4f} {c_result[1]:>10.4f}"
          f" {'s':<6}")
    print(f"{'idle wait, main thread: wake-ups/s':<44} {main_wakes:>10.3f} {c_result[0]:>10.3f}"
          f" {'1/s':<6} {'':>7}  (its worker: {len(new_workers)} started for the wait)")


def xmodem(folder: Path) -> None:
    import dirir as d

    data = bytes((i * 31 + 7) & 0xFF for i in range(64 * 1024))
    (folder / "in.bin").write_bytes(data)
    rate = 115200

    def rx_at(end: str, name: str) -> "subprocess.Popen[bytes]":
        return subprocess.Popen(["socat", f"FILE:{end},rawer", f"SYSTEM:sleep 0.2; cd {folder}"
                                 f" && rx -X -b -q {name}; sleep 0.5"], stderr=subprocess.DEVNULL)

    line, a, b = paced_line(rate)
    start = time.monotonic()
    rx = rx_at(b, "from_sx.bin")
    sx = subprocess.Popen(["socat", f"FILE:{a},rawer",
                           f"SYSTEM:cd {folder} && exec sx -X -b -q in.bin"],
                          stderr=subprocess.DEVNULL)
    sx.wait(120)
    rx.wait(120)
    reference = time.monotonic() - start - 0.5  # rx's trailing sleep
    line.kill()
    line.wait()

    line, a, b = paced_line(rate)
    with d.Port(a, rate=rate) as port:
        start = time.monotonic()
        rx = rx_at(b, "from_python.bin")
        d.xmodem.send(port, folder / "in.bin", eot_wait_ms=10000, ack_wait_ms=5000)
        ours = time.monotonic() - start
    rx.wait(120)
    line.kill()
    line.wait()
    padded = data + b"\x1a" * (-len(data) % 128)
    ok = all((folder / n).read_bytes() == padded for n in ("from_sx.bin", "from_python.bin"))
    row("XMODEM 64 KiB at 115200: Python -> rx, s", ours, reference, "s",
        "goal <= 1.1x sx -> rx" + ("" if ok else "  (FILES DIFFER)"))


def main() -> int:
    build = Path(sys.argv[1]).resolve()
    os.environ.setdefault("DIRIR_LIBRARY", str(build / "libDIRir32.so.2"))
    os.environ.setdefault("DIRIR_TOOL", str(build / "dirir"))
    sys.path.insert(0, str(HERE.parent / "src"))

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        program = c_reference(build, folder)
        print(f"{'figure':<44} {'Python':>10} {'reference':>10}")
        all_round_trips(program)
        idle(program)
        xmodem(folder)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
