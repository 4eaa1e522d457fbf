#!/usr/bin/env python3
"""The far end of a COM port for Windows tests under Wine.

    line_peer.py [--] PROGRAM [ARGS...]

Makes a pseudo-terminal, links a free COM port of the Wine prefix
($WINEPREFIX/dosdevices/comN) to it, runs PROGRAM with NORVANE_TEST_PEER_PORT
set to that port's name (COMn) and returns its exit code. Meanwhile it acts
on what the program writes to the port, one command after the other, each
delay counted from the end of the command before:

    'S' delay(2 bytes, big-endian ms) count(1 byte) bytes   send the bytes after the delay
    'H' delay(2 bytes, big-endian ms)                       hang up after the delay

Any other byte is the program's own line traffic and is ignored. A hang-up
closes the pseudo-terminal, so the port's reads fail as when a USB adapter is
pulled; a new one then takes its place under the same name. The link is
removed at the end.
"""
import os
import subprocess
import sys
import threading
import time
import tty

FIRST_PORT = 40
LAST_PORT = 99
# Opens the terminal in a session of its own (so it becomes the session's
# controlling terminal), says so, and waits for the hang-up.
HOLDER = "import os, signal, sys; os.open(sys.argv[1], os.O_RDWR); print(flush=True); signal.pause()"


class Line:
    """The pseudo-terminal behind one COM port of the prefix."""

    def __init__(self, dosdevices):
        self.holder = None
        self.master, self.slave = self.make()
        # Claimed by creating the link: a peer started at the same moment
        # takes the next free one.
        for number in range(FIRST_PORT, LAST_PORT + 1):
            self.link = os.path.join(dosdevices, f"com{number}")
            try:
                os.symlink(os.ttyname(self.slave), self.link)
                self.name = f"COM{number}"
                return
            except FileExistsError:
                continue
        raise SystemExit("line_peer: no free COM port in " + dosdevices)

    def make(self):
        master, slave = os.openpty()
        tty.setraw(slave)
        # A session leader that opens a terminal without one makes it its
        # controlling terminal, and a hang-up then signals it (the Wine server
        # dumps its state on SIGHUP). A child of our own holds it first.
        self.holder = subprocess.Popen(
            [sys.executable, "-c", HOLDER, os.ttyname(slave)],
            stdout=subprocess.PIPE, start_new_session=True)
        self.holder.stdout.readline()
        # The slave stays open here too, so the master sees no hang-up while
        # the program has the port closed between tests.
        return master, slave

    def end_holder(self):
        if self.holder.poll() is None:
            self.holder.kill()
        self.holder.wait()

    def hang_up(self):
        os.close(self.master)
        os.close(self.slave)
        self.end_holder()  # the hang-up has ended it
        self.master, self.slave = self.make()
        temporary = self.link + ".new"
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(os.ttyname(self.slave), temporary)
        os.replace(temporary, self.link)

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = os.read(self.master, count - len(data))
            if not chunk:
                return None
            data += chunk
        return data


def serve(line):
    while True:
        command = line.read_exactly(1)
        if command not in (b"S", b"H"):
            continue  # the program's own line traffic
        delay = line.read_exactly(2)
        if delay is None:
            continue
        delay_ms = int.from_bytes(delay, "big")
        if command == b"S":
            count = line.read_exactly(1)
            payload = line.read_exactly(count[0]) if count else None
            if payload is None:
                continue
            time.sleep(delay_ms / 1000)
            os.write(line.master, payload)
        elif command == b"H":
            time.sleep(delay_ms / 1000)
            line.hang_up()


def main(argv):
    if argv and argv[0] == "--":
        argv = argv[1:]
    if not argv:
        raise SystemExit(__doc__)
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    dosdevices = os.path.join(prefix, "dosdevices")
    os.makedirs(dosdevices, exist_ok=True)
    line = Line(dosdevices)
    try:
        threading.Thread(target=serve, args=(line,), daemon=True).start()
        environment = dict(os.environ, NORVANE_TEST_PEER_PORT=line.name)
        return subprocess.call(argv, env=environment, stdin=subprocess.DEVNULL)
    finally:
        os.unlink(line.link)
        line.end_holder()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
