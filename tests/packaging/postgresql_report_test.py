#!/usr/bin/python3
"""The floor's database as a site would run it: records shipped by rsyslog
into PostgreSQL (packaging/rsyslog/norvane-collector-postgresql.conf and
packaging/postgresql/norvane-records.sql), and norvane-flash --report
postgresql://... giving the same figures as --report over the run log.

A PostgreSQL server of its own (initdb into a scratch folder, pg_ctl, a free
loopback port; as an unprivileged user when run as root, which initdb
refuses), and two rsyslogd daemons as plain processes: the station's follows
the run log and ships each record over RELP, the collector's writes the
collected file and inserts each into the database. The records come from
real bench runs against norvane-devsim on two hosts (the second in a UTS
namespace of its own) and two lots, with a refusal and a time-out, two
lines that are no records of ours and a copy of a record.

    postgresql_report_test.py --flash BIN --devsim BIN --root SOURCE_DIR

Exit 0 passed, 1 failed, 77 skipped (no rsyslogd, ompgsql or PostgreSQL).
"""
import argparse
import glob
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from rsyslog_delivery_test import Failure, Rsyslog, free_port, from_shipped, lines_of, show_output  # noqa: E402

SKIP = 77
DELIVERY_WAIT_S = 60
OTHER_HOST = "station-b"


def postgresql_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"), key=lambda p: int(p.split("/")[4]))
    return pathlib.Path(found[-1]).parent if found else None


class Database:
    """A PostgreSQL server in a scratch folder, on a loopback port."""

    def __init__(self, bindir, work):
        self.bindir = bindir
        self.data = work / "pgdata"
        self.sockets = work / "pgsock"
        self.port = free_port()
        self.as_user = {}
        for folder in (self.data, self.sockets):
            folder.mkdir()
        if os.geteuid() == 0:
            # initdb and postgres refuse to run as root: they run as nobody.
            self.as_user = {"user": "nobody", "group": "nogroup", "extra_groups": []}
            for folder in (self.data, self.sockets):
                shutil.chown(folder, "nobody", "nogroup")
        self.address = f"postgresql://norvane@127.0.0.1:{self.port}/floor"

    def run(self, args, **kwargs):
        return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)

    def start(self):
        init = self.run([str(self.bindir / "initdb"), "-D", str(self.data), "-U", "norvane", "--auth=trust",
                         "-E", "UTF8", "--locale=C"], **self.as_user)
        if init.returncode != 0:
            raise Failure(f"initdb failed:\n{init.stdout}{init.stderr}")
        start = self.run([str(self.bindir / "pg_ctl"), "-D", str(self.data), "-l", str(self.sockets / "server.log"),
                          "-o", f"-p {self.port} -k {self.sockets} -c listen_addresses=127.0.0.1", "-w", "start"],
                         **self.as_user)
        if start.returncode != 0:
            raise Failure(f"pg_ctl start failed:\n{start.stdout}{start.stderr}")
        self.psql("postgres", "-c", "CREATE DATABASE floor")

    def psql(self, database, *args):
        run = self.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At",
                        f"postgresql://norvane@127.0.0.1:{self.port}/{database}", *args])
        if run.returncode != 0:
            raise Failure(f"psql {' '.join(args)} failed:\n{run.stdout}{run.stderr}")
        return run.stdout

    def stop(self):
        if (self.data / "postmaster.pid").exists():
            self.run([str(self.bindir / "pg_ctl"), "-D", str(self.data), "-m", "fast", "-w", "stop"], **self.as_user)


def bench_run(args, work, log, lot, faults, other_host):
    """One bench start of len(faults) simulated devices, records into `log`."""
    sims = []
    try:
        for i, fault in enumerate(faults):
            link = work / f"slot{i + 1}"
            sims.append(subprocess.Popen([args.devsim, "--no-line-rate", "--link", str(link), *fault],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
            if not sims[-1].stdout.readline().strip():
                raise Failure("a simulated device did not start")
        command = [args.flash, "--model", "ZKS-310", "--log", str(log), "--lot", lot]
        for i in range(len(faults)):
            command += ["--port", str(work / f"slot{i + 1}")]
        if other_host:
            namespace = ["unshare", "--uts"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--uts"]
            command = namespace + ["sh", "-c", 'hostname "$0" && exec "$@"', OTHER_HOST] + command
        run = subprocess.run(command, capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, NORVANE_EXTRA_PORTS=""))
        if run.returncode not in (0, 7):
            raise Failure(f"norvane-flash exited {run.returncode}:\n{run.stdout}{run.stderr}")
    finally:
        for sim in sims:
            sim.terminate()
        for sim in sims:
            sim.wait()


def report(flash, source, extra):
    run = subprocess.run([flash, "--report", source, "--json", *extra], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise Failure(f"norvane-flash --report {source} {' '.join(extra)} exited {run.returncode}:\n{run.stderr}")
    figures = json.loads(run.stdout)
    # Where a skipped line is differs by nature (FILE:LINE, the rejected row).
    figures.pop("sources")
    for lines in figures["skipped"]["lines"]:
        lines.pop("where")
    return figures


def wait_for(database, log, collected):
    deadline = time.monotonic() + DELIVERY_WAIT_S
    want = len(lines_of(log))
    while True:
        filed = int(database.psql("floor", "-c",
                                  "SELECT (SELECT count(*) FROM norvane_runs) + (SELECT count(*) FROM norvane_rejected)"))
        if filed >= want and len(lines_of(collected)) >= want:
            return filed
        if time.monotonic() > deadline:
            raise Failure(f"{filed} of {want} lines reached the database")
        time.sleep(0.3)


def run(args):
    bindir = postgresql_bin()
    if shutil.which("rsyslogd") is None or bindir is None or not glob.glob("/usr/lib/*/rsyslog/ompgsql.so"):
        print("SKIP: needs rsyslogd with ompgsql and PostgreSQL (scripts/lib/deps: rsyslog-pgsql, postgresql)")
        return SKIP
    root = pathlib.Path(args.root)
    configs = root / "packaging" / "rsyslog"
    work = pathlib.Path(tempfile.mkdtemp(prefix="norvane-pgsql-"))
    work.chmod(0o755)
    database = Database(bindir, work)
    log = work / "runs.jsonl"
    collected = work / "collected.jsonl"
    relp = str(free_port())
    station = Rsyslog("station", work, from_shipped((configs / "norvane-station.conf").read_text(), [
        ('File="/var/log/norvane/runs.jsonl"', f'File="{log}"'),
        ('target="collector.example.com"', 'target="127.0.0.1"'),
        ('port="2514"', f'port="{relp}"'),
    ]))
    collector = Rsyslog("collector", work, from_shipped((configs / "norvane-collector-postgresql.conf").read_text(), [
        ('port="2514"', f'port="{relp}" address="127.0.0.1"'),
        ('file="/var/log/norvane/collected.jsonl"', f'file="{collected}"'),
        ('conninfo="postgresql://norvane@db.example.com/norvane"', f'conninfo="{database.address}"'),
    ]))
    try:
        station.check_config()
        collector.check_config()
        database.start()
        database.psql("floor", "-f", str(root / "packaging" / "postgresql" / "norvane-records.sql"))
        print("1. PostgreSQL on loopback, the schema loaded; the station's and the collector's rsyslogd started")
        collector.start()
        station.start()
        bench_run(args, work, log, "L-A", [[], []], False)
        bench_run(args, work, log, "L-A", [[], ["--refuse", "flash-block:3"]], False)
        bench_run(args, work, log, "L-B", [["--silent-from", "flash-block:2"], []], True)
        bench_run(args, work, log, "L-B", [[], []], True)
        with open(log, "a") as out:
            record = json.loads(lines_of(log)[0])
            record["schema_version"] = "2.0"
            out.write(json.dumps(record, separators=(",", ":")) + "\n")
            out.write("Jan  4 08:00:00 bench-1 norvane-flash: not a record\n")
            out.write(lines_of(log)[1].decode() + "\n")  # a copy, as a collector may deliver
        filed = wait_for(database, log, collected)
        print(f"2. {len(lines_of(log)) - 3} records of real runs (two hosts, two lots), two foreign lines and a copy shipped; "
              f"{filed} filed in the database")

        checks = [[], ["--by", "hour"], ["--by", "lot"], ["--by", "host"], ["--lot", "L-B"],
                  ["--host", OTHER_HOST, "--by", "model"], ["--since", "2099-01-01"]]
        for extra in checks:
            from_files = report(args.flash, str(log), extra)
            from_database = report(args.flash, database.address, extra)
            if from_files != from_database:
                raise Failure(f"--report {' '.join(extra)}: the database's figures differ from the files':\n"
                              f"files:    {json.dumps(from_files, sort_keys=True)}\n"
                              f"database: {json.dumps(from_database, sort_keys=True)}")
        totals = report(args.flash, database.address, [])["totals"]
        if (totals["runs"], totals["successes"]) != (8, 6):
            raise Failure(f"the runs made were 8 with 6 successes, the report says {totals}")
        skipped = report(args.flash, database.address, [])["skipped"]
        if skipped["count"] != 3:
            raise Failure(f"the two foreign lines and the copy were not all counted: {skipped}")
        views = database.psql("floor", "-c", "SELECT count(*) FROM norvane_by_slot", "-c",
                              "SELECT string_agg(key || '=' || successes || '/' || runs, ' ' ORDER BY key) FROM norvane_by_lot")
        if views.split() != ["4", "L-A=3/4", "L-B=3/4"]:
            raise Failure(f"the views say {views!r}")
        print(f"3. {len(checks)} reports from the database equal those from the run log "
              f"(8 runs, 6 good, 3 lines skipped); the views agree")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        show_output(station, collector)
        return 1
    finally:
        station.stop()
        collector.stop()
        database.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flash", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--root", required=True)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
