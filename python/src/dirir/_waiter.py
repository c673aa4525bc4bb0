# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Blocking library calls that Ctrl-C can interrupt.

A Python signal handler runs only once the C call it arrived during has
returned, and the library's waits may last seconds (or, for a message wait,
have no limit). So a wait started on the main thread runs on a worker thread
that blocks in the library, while the main thread blocks on a lock, which a
signal interrupts at once. Closing the object wakes the library's wait, so
the worker comes back to the pool. Other threads never receive signals: they
call the library directly. Idle workers block on a lock of their own and
never wake.
"""

from __future__ import annotations

import _thread
import threading
from typing import Any, Callable, List, Optional

_pool_lock = threading.Lock()
_idle: List["_Worker"] = []
#: The system's ids of the workers started so far (for the benchmark's counts).
native_ids: List[int] = []


class _Job:
    __slots__ = ("function", "args", "result", "error", "done")

    def __init__(self, function: Callable[..., int], args: tuple[Any, ...]) -> None:
        self.function = function
        self.args = args
        self.result = 0
        self.error: Optional[BaseException] = None
        self.done = _thread.allocate_lock()
        self.done.acquire()


class _Worker:
    def __init__(self) -> None:
        self._go = _thread.allocate_lock()
        self._go.acquire()
        self._job: Optional[_Job] = None
        threading.Thread(target=self._run, name="dirir-wait", daemon=True).start()

    def start(self, job: _Job) -> None:
        self._job = job
        self._go.release()

    def _run(self) -> None:
        native_ids.append(threading.get_native_id())
        while True:
            self._go.acquire()
            job = self._job
            self._job = None
            if job is None:
                continue
            try:
                job.result = job.function(*job.args)
            except BaseException as e:  # handed to the caller
                job.error = e
            # Back in the pool before the caller wakes, so its next wait finds us idle.
            with _pool_lock:
                _idle.append(self)
            job.done.release()


def _start(function: Callable[..., int], args: tuple[Any, ...]) -> _Job:
    job = _Job(function, args)
    with _pool_lock:
        worker = _idle.pop() if _idle else None
    if worker is None:
        worker = _Worker()
    worker.start(job)
    return job


def on_main_thread() -> bool:
    """True on the thread that receives signals."""
    return threading.current_thread() is threading.main_thread()


def call(function: Callable[..., int], *args: Any,
         on_interrupt: Optional[Callable[[], None]] = None) -> int:
    """``function(*args)``, run so that a KeyboardInterrupt reaches the caller at once.

    ``on_interrupt`` runs when Ctrl-C comes during the call (to abort what
    the call does); the call is then left to end on its worker.
    """
    if not on_main_thread():
        return function(*args)
    job = _start(function, args)
    try:
        job.done.acquire()
    except BaseException:
        if on_interrupt is not None:
            on_interrupt()
        raise
    if job.error is not None:
        raise job.error
    return job.result


# How long an aborted call may take to end before it is forced to.
ABORT_GRACE_S = 0.5


def finish(function: Callable[..., int], *args: Any, stop: Callable[[], None],
           force: Optional[Callable[[], None]] = None) -> int:
    """Like :func:`call`, but Ctrl-C runs ``stop`` and waits for the call to end.

    For transfers: ``stop`` presses abort, and the call ends at its next
    step, leaving no file half-written. When that step does not come soon
    (a terminal slow to answer), ``force`` (closing the line) ends it at once.
    A second Ctrl-C stops waiting.
    """
    if not on_main_thread():
        return function(*args)
    job = _start(function, args)
    try:
        job.done.acquire()
    except KeyboardInterrupt:
        stop()
        if not job.done.acquire(timeout=ABORT_GRACE_S) and force is not None:
            force()
            job.done.acquire()
        raise
    if job.error is not None:
        raise job.error
    return job.result


# A wait on the main thread first blocks in the library itself for this long
# (no hand-over, so a message that comes soon costs what it costs in C); Ctrl-C
# is seen after it at the latest.
FIRST_SLICE_MS = 50


def wait_ready(wait: Callable[[int, int], int], port: int, milliseconds: int) -> int:
    """``wait(port, milliseconds)`` (a ``…WaitRx`` export; -1 waits without a limit)."""
    if not on_main_thread():
        return wait(port, milliseconds)
    first = FIRST_SLICE_MS if milliseconds < 0 else min(milliseconds, FIRST_SLICE_MS)
    rc = wait(port, first)
    if rc != 0 or first == milliseconds:
        return rc
    rest = -1 if milliseconds < 0 else milliseconds - first
    return call(wait, port, rest)
