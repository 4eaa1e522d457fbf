#!/usr/bin/python3
"""The rsyslog recipe (packaging/rsyslog/) as a floor would run it.

Two rsyslogd daemons as plain processes on loopback, each with its own
configuration (written here from the shipped files), work folder and pid
file: the station's follows the run log of a bench of simulated devices and
ships each record over RELP; the collector's writes what it receives. Checks
that every record arrives byte for byte: when the collector starts after the
records were written, when it goes away and comes back (RELP sends again
what it did not acknowledge), and when the station's rsyslog restarts while
the collector is down (the records wait in its saved queue). Copies
delivered twice must be identical, so their event_id tells them apart.

    rsyslog_delivery_test.py --flash BIN --devsim BIN --configs DIR

Exit 0 passed, 1 failed, 77 skipped (no rsyslogd).
"""
import argparse
import collections
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEVICES = 3
DELIVERY_WAIT_S = 60    # the station retries every 3 s; generous for a loaded machine
READ_WAIT_S = 3         # imfile sees a new line at once (inotify); this is margin


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def from_shipped(text, replacements):
    """The shipped file with its site values replaced; each must be there."""
    for old, new in replacements:
        if old not in text:
            raise Failure(f"the shipped configuration no longer holds {old!r}")
        text = text.replace(old, new)
    return text


class Rsyslog:
    """One rsyslogd, in the foreground of its own process."""

    def __init__(self, name, work, dropin_text):
        self.name = name
        self.dir = work / name
        self.dir.mkdir()
        (self.dir / "spool").mkdir()
        dropin = self.dir / f"norvane-{name}.conf"
        dropin.write_text(dropin_text)
        self.conf = self.dir / "rsyslog.conf"
        self.conf.write_text(f'global(workDirectory="{self.dir / "spool"}")\n'
                             f'include(file="{dropin}")\n')
        self.pidfile = self.dir / "rsyslogd.pid"
        self.log = self.dir / "rsyslogd.out"
        self.process = None

    def check_config(self):
        run = subprocess.run(["rsyslogd", "-N1", "-f", str(self.conf)], capture_output=True, text=True)
        if run.returncode != 0:
            raise Failure(f"{self.name}: rsyslogd refuses the configuration:\n{run.stdout}{run.stderr}")

    def start(self):
        with open(self.log, "a") as out:
            self.process = subprocess.Popen(
                ["rsyslogd", "-n", "-f", str(self.conf), "-i", str(self.pidfile)],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        time.sleep(0.5)
        if self.process.poll() is not None:
            raise Failure(f"{self.name}: rsyslogd ended at once:\n{self.log.read_text()}")

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"{self.name}: rsyslogd did not stop on SIGTERM")

    def saved_queue(self):
        return sorted(p.name for p in (self.dir / "spool").glob("norvane-ship*"))


class Bench:
    """Simulated ZKS-310 devices, and norvane-flash programming all of them."""

    def __init__(self, flash, devsim, work):
        self.flash = flash
        self.sims = []
        for i in range(DEVICES):
            sim = subprocess.Popen([devsim, "--model", "ZKS-310", "--no-line-rate",
                                    "--flash-out", str(work / f"flash-{i}.bin")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.sims.append(sim)
        self.ports = [sim.stdout.readline().strip() for sim in self.sims]
        if not all(self.ports):
            raise Failure("a simulated device did not start")

    def program(self, log):
        args = [self.flash, "--model", "ZKS-310", "--log", str(log)]
        for port in self.ports:
            args += ["--port", port]
        run = subprocess.run(args, capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, NORVANE_EXTRA_PORTS=""))
        if run.returncode != 0:
            raise Failure(f"norvane-flash exited {run.returncode}:\n{run.stdout}{run.stderr}")

    def close(self):
        for sim in self.sims:
            sim.terminate()
        for sim in self.sims:
            sim.wait()


def show_output(*daemons):
    """What the daemons said, for a failure's message."""
    for daemon in daemons:
        if daemon.log.exists():
            print(f"--- {daemon.name} rsyslogd output:\n{daemon.log.read_text()[-3000:]}")


def lines_of(path):
    if not path.exists():
        return []
    data = path.read_bytes()
    if data and not data.endswith(b"\n"):
        data = data[:data.rfind(b"\n") + 1]   # a line still being written
    return data.splitlines()


def wait_for_delivery(log, collected):
    """Waits until every record of the log is in the collector's file."""
    deadline = time.monotonic() + DELIVERY_WAIT_S
    while True:
        missing = set(lines_of(log)) - set(lines_of(collected))
        if not missing:
            return
        if time.monotonic() > deadline:
            raise Failure(f"{len(missing)} of {len(lines_of(log))} records did not reach the collector")
        time.sleep(0.2)


def check_copies(log, collected):
    """Every line collected is a record as written; copies are identical."""
    written = lines_of(log)
    if len(set(written)) != len(written):
        raise Failure("the run log holds the same record twice")
    got = lines_of(collected)
    strangers = [line for line in got if line not in set(written)]
    if strangers:
        raise Failure(f"the collector holds lines that were never written, e.g. {strangers[0][:200]!r}")
    by_id = collections.defaultdict(set)
    for line in got:
        by_id[json.loads(line)["event_id"]].add(line)
    if any(len(copies) > 1 for copies in by_id.values()):
        raise Failure("two different lines share one event_id")
    return len(got) - len(set(got))


def delivered(log, collected):
    wait_for_delivery(log, collected)
    print(f"   {len(lines_of(log))} records delivered byte for byte, "
          f"{check_copies(log, collected)} identical copies delivered twice")


def run(args):
    if shutil.which("rsyslogd") is None:
        print("SKIP: rsyslogd is not installed (scripts/lib/deps installs Debian's rsyslog and rsyslog-relp)")
        return SKIP
    configs = pathlib.Path(args.configs)
    port = str(free_port())
    work = pathlib.Path(tempfile.mkdtemp(prefix="norvane-rsyslog-"))
    log = work / "runs.jsonl"
    collected = work / "collected.jsonl"
    station = Rsyslog("station", work, from_shipped((configs / "norvane-station.conf").read_text(), [
        ('File="/var/log/norvane/runs.jsonl"', f'File="{log}"'),
        ('target="collector.example.com"', 'target="127.0.0.1"'),
        ('port="2514"', f'port="{port}"'),
    ]))
    collector = Rsyslog("collector", work, from_shipped((configs / "norvane-collector.conf").read_text(), [
        ('port="2514"', f'port="{port}" address="127.0.0.1"'),
        ('file="/var/log/norvane/collected.jsonl"', f'file="{collected}"'),
    ]))
    bench = None
    try:
        station.check_config()
        collector.check_config()
        bench = Bench(args.flash, args.devsim, work)

        print("== Records written before either rsyslog runs; the collector starts last")
        bench.program(log)
        station.start()
        time.sleep(READ_WAIT_S)
        collector.start()
        delivered(log, collected)

        print("== The collector goes away and comes back; records written meanwhile")
        collector.stop()
        bench.program(log)
        time.sleep(READ_WAIT_S)
        collector.start()
        delivered(log, collected)

        print("== The station's rsyslog restarts while the collector is down, holding records")
        collector.stop()
        station.stop()
        station.start()
        bench.program(log)
        time.sleep(READ_WAIT_S)
        station.stop()
        queue = station.saved_queue()
        if not queue:
            raise Failure("the station's rsyslog saved no queue at shutdown")
        print(f"   queue saved at shutdown: {', '.join(queue)}")
        station.start()
        time.sleep(READ_WAIT_S)
        collector.start()
        delivered(log, collected)
        if len(lines_of(log)) != 3 * DEVICES:
            raise Failure(f"the run log holds {len(lines_of(log))} records, not {3 * DEVICES}")

        samples = os.environ.get("NORVANE_SCHEMA_SAMPLES")
        if samples:
            pathlib.Path(samples).mkdir(parents=True, exist_ok=True)
            shutil.copy(collected, pathlib.Path(samples) / f"rsyslog-collected-{os.getpid()}.records.jsonl")
        print("rsyslog delivery: 1 passed, 0 failed")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}")
        show_output(station, collector)
        return 1
    finally:
        for daemon in (station, collector):
            try:
                daemon.stop()
            except Failure as failure:
                print(failure)
        if bench is not None:
            bench.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flash", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--configs", required=True)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
