# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
"""The test server from pytest: started by the fixture, reachable with its
password over TCP, stopped and started again, gone afterwards."""
import os
import subprocess

from pg_server import PgServer, pg_server  # noqa: F401 (the fixture)


def psql(server, sql):
    env = dict(os.environ, PGPASSFILE=os.devnull, PGPASSWORD=server.password)
    return subprocess.run(["psql", "-X", "-At", server.url(), "-c", sql], env=env,
                          capture_output=True, text=True)


def test_the_collector_signs_in_with_its_password(pg_server):  # noqa: F811
    assert psql(pg_server, "SELECT current_user").stdout.strip() == "collector"
    pg_server.password = "not-" + pg_server.password
    try:
        assert psql(pg_server, "SELECT 1").returncode != 0
    finally:
        pg_server.password = pg_server.password[4:]


def test_a_halted_server_comes_back(pg_server):  # noqa: F811
    pg_server.halt()
    assert psql(pg_server, "SELECT 1").returncode != 0
    pg_server.resume()
    assert pg_server.sql("SELECT 2").strip() == "2"


def test_the_folder_goes_with_the_server():
    with PgServer() as server:
        folder = server.dir
        assert os.path.isdir(folder)
    assert not os.path.exists(folder)
