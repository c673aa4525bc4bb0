# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The project's simulated peers (``dirir sim ...``) as context managers, for tests and examples.

Each starts the ``dirir`` tool's simulator in a process of its own, on a pty
(the default) or on TCP at 127.0.0.1, and gives the line to open::

    with dirir.sim.TerminalNetwork(count=4, queue={1: ["hello"]}) as net:
        with dirir.NetworkMaster(net.device, tcp=net.tcp) as master:
            master.poll_once(1)
            print(master.receive(timeout=2))

The tool is looked for in ``DIRIR_TOOL``, beside the loaded library (a build
tree), in the ``bin`` folder of the library's prefix, then on ``PATH``.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path
from types import TracebackType
from typing import Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Type, Union

from . import _library

Data = Union[bytes, str, "os.PathLike[str]"]


def tool() -> str:
    """The path of the ``dirir`` tool that runs the simulators.

    >>> dirir.sim.tool()
    '/usr/bin/dirir'
    """
    explicit = os.environ.get("DIRIR_TOOL")
    if explicit:
        return explicit
    library = Path(_library.path() or ".").resolve()
    for folder in (library.parent, library.parent.parent / "bin",
                   library.parent.parent.parent / "bin"):
        candidate = folder / "dirir"
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    found = shutil.which("dirir")
    if found:
        return found
    raise FileNotFoundError("cannot find the dirir tool (set DIRIR_TOOL to its path)")


class _Simulator:
    def __init__(self, tcp: bool) -> None:
        self._folder = tempfile.TemporaryDirectory(prefix="dirir-sim-")
        #: A scratch folder of the simulator's, removed by :meth:`close`.
        self.folder = Path(self._folder.name)
        self._tcp = tcp
        self._arguments: List[str] = []
        self._process: Optional["subprocess.Popen[str]"] = None
        self._log = self.folder / "stderr.log"
        #: The pty path to open (None on TCP).
        self.device: Optional[str] = None
        #: ``"127.0.0.1:PORT"`` on TCP (None on a pty).
        self.tcp: Optional[str] = None

    def _command(self, arguments: List[str]) -> None:
        self._arguments = [tool()] + arguments + (["--tcp", "0"] if self._tcp else ["--pty"])

    def start(self) -> None:
        """Starts the simulator and waits until it serves (``with`` does it).

        >>> net.start(); net.device
        '/dev/pts/7'
        """
        with open(self._log, "w") as log:
            self._process = subprocess.Popen(self._arguments, stdout=subprocess.PIPE,
                                             stderr=log, text=True, stdin=subprocess.DEVNULL)
        assert self._process.stdout is not None
        first = self._process.stdout.readline().strip()
        if not first:
            self._process.wait()
            raise RuntimeError(f"{' '.join(self._arguments)} did not start: {self.log()}")
        if first.startswith("tcp "):
            self.tcp = first.split()[1]
        else:
            self.device = first

    def stop(self) -> int:
        """Stops the simulator (as Ctrl-C does); returns its exit status.

        >>> net.stop()
        0
        """
        if self._process is None:
            return 0
        process, self._process = self._process, None
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
        try:
            rc = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            rc = process.wait()
        if process.stdout is not None:
            process.stdout.close()
        return rc

    def log(self) -> str:
        """What the simulator printed on stderr (commands, dialogue lines) so far.

        >>> "CLOCK" in net.log()
        True
        """
        return self._log.read_text(errors="replace")

    def close(self) -> None:
        """Stops the simulator and removes its folder (``with`` does it).

        >>> net.close()
        """
        self.stop()
        self._folder.cleanup()

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()


class TerminalNetwork(_Simulator):
    """``dirir sim terminals``: terminals 1..``count`` on one line.

    ``files`` preloads files: ``{(terminal, number): bytes or a path}``
    (number 0 is the program); ``queue`` gives terminals texts to send on
    their next polls; ``silent`` terminals answer nothing. After
    :meth:`stop`, :meth:`file` gives what each terminal keeps::

        with dirir.sim.TerminalNetwork(count=2, files={(2, 5): b"..."}) as net:
            ...
            net.stop()
            print(net.file(2, 5))
    """

    def __init__(self, count: int = 32, *, files: Optional[Mapping[Tuple[int, int], Data]] = None,
                 queue: Optional[Mapping[int, Sequence[str]]] = None,
                 silent: Iterable[int] = (), quiet_polls: Iterable[int] = (),
                 tcp: bool = False) -> None:
        super().__init__(tcp)
        arguments = ["sim", "terminals", "--count", str(count)]
        for (terminal, number), contents in (files or {}).items():
            if isinstance(contents, bytes):
                path = self.folder / f"preload_{terminal}_{number}.bin"
                path.write_bytes(contents)
            else:
                path = Path(os.fspath(contents))
            arguments += ["--file", f"{terminal}:{number}:{path}"]
        for terminal, texts in (queue or {}).items():
            for text in texts:
                arguments += ["--queue", f"{terminal}:{text}"]
        for terminal in silent:
            arguments += ["--silent", str(terminal)]
        for terminal in quiet_polls:
            arguments += ["--quiet-polls", str(terminal)]
        self._store = self.folder / "store"
        self._store.mkdir()
        arguments += ["--store", str(self._store)]
        self._command(arguments)

    def file(self, terminal: int, number: int) -> Optional[bytes]:
        """File ``number`` of ``terminal`` as the simulator kept it (after :meth:`stop`).

        >>> net.stop(); net.file(2, 5)
        b'...'
        """
        path = self._store / f"t{terminal:02d}_f{number}.bin"
        return path.read_bytes() if path.exists() else None

    def files(self) -> Dict[Tuple[int, int], bytes]:
        """Every terminal's files (after :meth:`stop`), by (terminal, number).

        >>> net.stop(); sorted(net.files())
        [(2, 5)]
        """
        kept: Dict[Tuple[int, int], bytes] = {}
        for path in self._store.glob("t*_f*.bin"):
            terminal, number = path.stem[1:].split("_f")
            kept[(int(terminal), int(number))] = path.read_bytes()
        return kept

    def __enter__(self) -> "TerminalNetwork":
        self.start()
        return self


class BaseStation(_Simulator):
    """``dirir sim base``: a radio base station with terminals 1..``terminals``.

    ``echo`` makes the terminals answer every message with the same bytes;
    ``rate`` is the rate the station starts at::

        with dirir.sim.BaseStation(terminals=2, echo=True) as base:
            with dirir.RadioLink(base.device, tcp=base.tcp) as link:
                print(link.version)
    """

    def __init__(self, terminals: int = 4, *, echo: bool = False, rate: int = 9600,
                 tcp: bool = False) -> None:
        super().__init__(tcp)
        arguments = ["sim", "base", "--terminals", str(terminals), "--rate", str(rate)]
        if echo:
            arguments.append("--echo")
        self._command(arguments)

    def __enter__(self) -> "BaseStation":
        self.start()
        return self
