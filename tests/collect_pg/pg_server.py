#!/usr/bin/env python3
# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""A throw-away PostgreSQL server for the tests: initdb in a temporary folder,
started by pg_ctl on a free port of 127.0.0.1 (and a socket in that folder),
stopped and removed at the end.

The server refuses to run as root, so under root it runs as a system user of
its own (created on first use). A watchdog process stops it when the program
that started it dies, so a crashed test leaves no server behind.

From Python:   with PgServer() as pg: ... pg.url() ...   (or the pytest fixture
               `pg_server` in conftest-style use: `from pg_server import pg_server`)
From a shell or C++ (tests/collect_pg/pg_server.h):
    pg_server.py start [--owner PID] [--durable]   prints key=value lines
    pg_server.py stop DIR | restart DIR | halt DIR | resume DIR
"""
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SERVER_USER = "dirir-pgtest"
DATABASE = "dirir"
ROLE = "collector"


def _bindir():
    """The server programs: pg_ctl on PATH, else Debian's versioned folder."""
    found = shutil.which("pg_ctl")
    if found:
        return os.path.dirname(os.path.realpath(found))
    base = "/usr/lib/postgresql"
    versions = sorted((v for v in os.listdir(base) if v.isdigit()), key=int) if os.path.isdir(base) else []
    if not versions:
        raise RuntimeError("no PostgreSQL server programs (Debian: postgresql)")
    return os.path.join(base, versions[-1], "bin")


def _server_user():
    """(uid, gid) to run the server as: a user of its own under root."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(SERVER_USER)
    except KeyError:
        # Two tests starting at once may both try; the loser finds the user.
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", SERVER_USER],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        entry = pwd.getpwnam(SERVER_USER)
    return entry.pw_uid, entry.pw_gid


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PgServer:
    """One cluster in a temporary folder; `state` survives in DIR/state.json
    so another process (a C++ test through the command line) can drive it."""

    def __init__(self, directory=None, durable=False):
        self.dir = directory
        self.durable = durable
        self.port = 0
        self.password = ""
        self.uid, self.gid = _server_user()
        if directory:
            with open(os.path.join(directory, "state.json")) as f:
                state = json.load(f)
            self.port, self.password, self.durable = state["port"], state["password"], state["durable"]

    # -- running the server's programs as its user
    def _run(self, args, check=True, **kw):
        def demote():
            if os.geteuid() == 0:
                os.setgid(self.gid)
                os.setgroups([])
                os.setuid(self.uid)
        return subprocess.run(args, preexec_fn=demote, check=check, cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)

    def _pg(self, program):
        return os.path.join(_bindir(), program)

    @property
    def data(self):
        return os.path.join(self.dir, "data")

    def start(self, owner=None):
        self.dir = tempfile.mkdtemp(prefix="dirir-pg.")
        os.chmod(self.dir, 0o700)
        os.chown(self.dir, self.uid, self.gid)
        self.password = secrets.token_urlsafe(18)
        # The superuser is reached only over the private socket (trust); TCP
        # clients sign in with a password, as a collector does.
        self._run([self._pg("initdb"), "-D", self.data, "-U", "postgres", "--auth-local=trust",
                   "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"])
        with open(os.path.join(self.data, "postgresql.conf"), "a") as conf:
            conf.write("listen_addresses = '127.0.0.1'\n")
            conf.write(f"unix_socket_directories = '{self.dir}'\n")
            conf.write("shared_buffers = 32MB\nmax_connections = 60\n")
            if not self.durable:
                # Test data need not survive a power cut.
                conf.write("fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n")
        self._write_state()
        if owner:
            self._watch(owner)
        # Another program may take the chosen port before the server binds it.
        for _ in range(5):
            self.port = _free_port()
            self._write_state()
            if self._ctl_start():
                break
        else:
            raise RuntimeError("the server did not start:\n" + self.log_tail())
        self._psql(f"CREATE ROLE {ROLE} LOGIN PASSWORD '{self.password}'")
        self._psql(f"CREATE DATABASE {DATABASE} OWNER {ROLE}")
        password_file = os.path.join(self.dir, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(self.password + "\n")
        return self

    def _write_state(self):
        with open(os.path.join(self.dir, "state.json"), "w") as f:
            json.dump({"port": self.port, "password": self.password, "durable": self.durable}, f)

    def _ctl_start(self):
        result = self._run([self._pg("pg_ctl"), "-D", self.data, "-l", os.path.join(self.dir, "log"),
                            "-o", f"-p {self.port}", "-w", "-t", "60", "start"], check=False)
        return result.returncode == 0

    def _psql(self, sql, database="postgres"):
        return self._run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.dir,
                          "-p", str(self.port), "-U", "postgres", "-d", database, "-At", "-c", sql]).stdout

    def sql(self, statement, database=DATABASE):
        """Runs a statement as the superuser; its rows as text, one a line."""
        return self._psql(statement, database)

    def log_tail(self, lines=30):
        try:
            with open(os.path.join(self.dir, "log")) as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def url(self, password=False):
        secret = ":" + self.password if password else ""
        return f"postgresql://{ROLE}{secret}@127.0.0.1:{self.port}/{DATABASE}"

    @property
    def password_file(self):
        return os.path.join(self.dir, "password")

    def halt(self):
        """Stops the server (clients are disconnected); resume() brings it back."""
        self._run([self._pg("pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop"])

    def resume(self):
        if not self._ctl_start():
            raise RuntimeError("the server did not start again:\n" + self.log_tail())

    def restart(self):
        self.halt()
        self.resume()

    def stop(self):
        if not self.dir or not os.path.isdir(self.dir):
            return
        self._run([self._pg("pg_ctl"), "-D", self.data, "-m", "immediate", "-w", "stop"], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def _watch(self, owner):
        """A detached process that stops the server once `owner` has gone."""
        if os.fork() != 0:
            return
        os.setsid()
        if os.fork() != 0:
            os._exit(0)
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        os.closerange(3, 1024)
        while os.path.isdir(self.dir):
            try:
                os.kill(owner, 0)
            except ProcessLookupError:
                self.stop()
                break
            except PermissionError:
                pass
            time.sleep(0.5)
        os._exit(0)

    def __enter__(self):
        return self.start(owner=os.getpid()) if not self.dir else self

    def __exit__(self, *exc):
        self.stop()

    def describe(self):
        return {"dir": self.dir, "port": self.port, "url": self.url(),
                "password_file": self.password_file, "socket": self.dir}


try:
    import pytest

    @pytest.fixture(scope="module")
    def pg_server():
        with PgServer() as server:
            yield server
except ImportError:
    pass


def main(argv):
    if len(argv) >= 1 and argv[0] == "start":
        owner = int(argv[argv.index("--owner") + 1]) if "--owner" in argv else None
        server = PgServer(durable="--durable" in argv).start(owner=owner)
        for key, value in server.describe().items():
            print(f"{key}={value}")
        return 0
    if len(argv) == 2 and argv[0] in ("stop", "halt", "resume", "restart"):
        server = PgServer(directory=argv[1])
        getattr(server, argv[0])()
        return 0
    if len(argv) == 3 and argv[0] == "sql":
        sys.stdout.write(PgServer(directory=argv[1]).sql(argv[2]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    try:
        sys.exit(main(sys.argv[1:]))
    except (RuntimeError, subprocess.CalledProcessError) as e:
        detail = getattr(e, "stdout", "") or ""
        print(f"pg_server: {e}\n{detail}", file=sys.stderr)
        sys.exit(1)
