#!/usr/bin/env python3
"""scripts/test-session with TK_POSTGRES=newest runs its command on the newest release and nothing
else. In a session on the newest release (CI's step for it, whose cache holds the server): a fresh
session started with another server named in its environment (TK_TEST_POSTGRES and PG*, as on a
developer's machine) still starts its own. In a session on another release (Debian's): a session
inside it that claims the newest fails, naming both. Exits 77 (skipped) in neither."""
import os
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
session = root / "scripts" / "test-session"
newest = subprocess.run(["bash", str(root / "scripts" / "newest-postgres"), "--version"],
                        capture_output=True, text=True, check=True).stdout.strip()
major, minor = (int(part) for part in newest.split("."))


def server_version(setting):
    return subprocess.run(["psql", "-XAtc", f"SHOW {setting}"], capture_output=True, text=True,
                          check=True).stdout.strip()


def fail(message, run):
    print(run.stdout, run.stderr, sep="")
    print(message)
    sys.exit(1)


if os.environ.get("TK_POSTGRES") == "newest" and os.environ.get("TK_POSTGRES_CACHE"):
    # Nothing answers on port 1, and the newest server takes no SSL: a session that kept any of
    # these would not reach it.
    outer = {"TK_TEST_POSTGRES": "1", "PGHOST": "127.0.0.1", "PGPORT": "1", "PGUSER": "someone",
             "PGPASSWORD": "secret", "PGDATABASE": "elsewhere", "PGSERVICE": "elsewhere",
             "PGSSLMODE": "require", "PGCLUSTER": "15/main"}
    env = {name: value for name, value in os.environ.items()
           if name not in ("TK_IN_TEST_SESSION", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(outer)
    run = subprocess.run(["bash", str(session), "psql", "-XAtc", "SHOW server_version_num"],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0 or run.stdout.strip() != str(major * 10000 + minor):
        fail(f"expected a session of its own on PostgreSQL {newest}, exit {run.returncode}", run)
    print(f"test-session: a caller's server named, TK_POSTGRES=newest still ran on {newest}")
elif os.environ.get("TK_TEST_POSTGRES") and os.environ.get("TK_POSTGRES") != "newest":
    other = server_version("server_version")
    if int(server_version("server_version_num")) == major * 10000 + minor:
        print(f"skipped: the session's server is already PostgreSQL {other}")
        sys.exit(77)
    env = dict(os.environ, TK_POSTGRES="newest")
    run = subprocess.run(["bash", str(session), "true"], env=env, capture_output=True, text=True)
    if run.returncode == 0 or newest not in run.stderr or other not in run.stderr:
        fail(f"expected a failure naming {newest} and {other}, exit {run.returncode}", run)
    print(f"test-session: TK_POSTGRES=newest on PostgreSQL {other} failed, naming both")
else:
    print("skipped: needs a PostgreSQL server of scripts/test-session")
    sys.exit(77)
