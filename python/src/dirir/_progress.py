# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""Progress and abort of the blocking transfers, through the dialog handler.

The library tells an installed handler what its progress dialog shows (the
block counts) and asks it, once per block, whether abort was pressed. One
handler serves every transfer of the process; it finds a transfer's watch by
its port index.
"""

from __future__ import annotations

import threading
from typing import Any, Callable, Dict, Optional

from . import _waiter, raw

#: ``progress(blocks_done, blocks_total)``: total is None where the peer does
#: not say it (receptions). Returning False aborts the transfer.
Progress = Callable[[int, Optional[int]], Optional[bool]]


class Watch:
    """What one transfer has shown, and whether to abort it."""

    def __init__(self, progress: Optional[Progress]) -> None:
        self.progress = progress
        self.abort = False
        self.done = 0
        self.total: Optional[int] = None
        self.error: Optional[BaseException] = None

    def shown(self, control: int, text: bytes) -> None:
        try:
            value = int(text)
        except ValueError:
            return
        if control == raw.QVNETM_DIALOG_TX_TOTAL:
            self.total = value
            return
        if control not in (raw.QVNETM_DIALOG_RX_BLOCKS, raw.QVNETM_DIALOG_TX_BLOCKS):
            return
        self.done = value
        if self.progress is None or self.abort:
            return
        try:
            if self.progress(value, self.total) is False:
                self.abort = True
        except BaseException as e:  # raised again by the caller once the transfer stopped
            self.error = e
            self.abort = True


_lock = threading.Lock()
_watches: Dict[int, Watch] = {}
_installed: Optional[Any] = None


def _handle(_context: Optional[int], event: Any) -> int:
    e = event.contents
    watch = _watches.get(e.port)
    if watch is None:
        return raw.QVNETM_DIALOG_NO_INPUT
    if e.kind == raw.QVNETM_DIALOG_TEXT and e.text is not None:
        watch.shown(e.control, e.text)
    elif e.kind == raw.QVNETM_DIALOG_INPUT and watch.abort:
        return raw.QVNETM_DIALOG_PRESS_ABORT
    return raw.QVNETM_DIALOG_NO_INPUT


def _install() -> None:
    global _installed
    if _installed is None:
        # Kept referenced for the life of the process: the library holds the pointer.
        _installed = raw.QVnetmDialogHandler(_handle)
        raw.QVnetmSetDialogHandler(_installed, None)


def run(port: int, progress: Optional[Progress], force: Callable[[], None],
        function: Callable[..., int], *args: Any) -> tuple[int, Watch]:
    """Runs a blocking transfer on ``port``; Ctrl-C presses its abort button.

    A transfer that does not stop at once (waiting on a terminal) is ended
    by ``force``.
    """
    watch = Watch(progress)
    with _lock:
        _install()
        _watches[port] = watch

    def stop() -> None:
        watch.abort = True

    try:
        rc = _waiter.finish(function, *args, stop=stop, force=force)
    finally:
        with _lock:
            if _watches.get(port) is watch:
                del _watches[port]
    if watch.error is not None:
        raise watch.error
    return rc, watch
