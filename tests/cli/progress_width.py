#!/usr/bin/python3
"""The live progress line on a real terminal of 120, 60 and 40 columns.

    progress_width.py NORVANE-FLASH NORVANE-DEVSIM

For each width, norvane-flash programs a simulated ZKS-310 (at the line rate)
with its standard output on a pseudo-terminal of that width; half-way
through the run the terminal is made 40 columns narrower or wider (a resize,
as a window manager does it). Every redraw must fit the width the terminal
had when it was drawn (never wrap onto a new row), and the line must take the
new width after the resize. Exit code 0 when every check passed.
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_checks import check, failures  # noqa: E402


def set_width(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def start_device(devsim):
    device = subprocess.Popen([devsim, "--model", "ZKS-310", "--once"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    return device, device.stdout.readline().strip()


def run(flash, devsim, columns, resized):
    device, path = start_device(devsim)
    master, slave = pty.openpty()
    set_width(slave, columns)
    flash_run = subprocess.Popen([flash, "--model", "ZKS-310", "--port", path], stdin=subprocess.DEVNULL,
                                 stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    output = b""
    width_at = []  # (offset in the output, width from there on)
    width_at.append((0, columns))
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        if len(width_at) == 1 and output.count(b"\r") > 30:
            set_width(master, resized)
            width_at.append((len(output), resized))
        if flash_run.poll() is not None and not ready:
            break
    flash_run.wait(timeout=30)
    device.wait(timeout=30)
    os.close(master)
    check(flash_run.returncode == 0, "%d columns: exit code %s" % (columns, flash_run.returncode))
    text = output.decode(errors="replace").replace("\r\n", "\n")
    check("Completed succesfully" in text, "%d columns: no result line" % columns)

    # The draws: from each '\r' to the next '\r' or new line; the width is
    # the one set before the draw began (a draw that straddles the resize may
    # have either).
    draws = []
    offset = 0
    for piece in output.split(b"\r")[1:]:
        offset = output.index(b"\r", offset) + 1
        line = piece.split(b"\n")[0].decode(errors="replace")
        if line.startswith("["):
            draws.append((offset, line))
    check(len(draws) > 30, "%d columns: %d draws" % (columns, len(draws)))
    # A few draws made before the resize may reach the terminal after it.
    resize_at = width_at[1][0] if len(width_at) > 1 else len(output)
    first_after = next((i for i, (at, _) in enumerate(draws) if at > resize_at), len(draws))
    in_flight = 3
    settled = [line for _, line in draws[first_after + in_flight:]]
    for i, (at, line) in enumerate(draws):
        width = columns if i < first_after else resized
        limit = max(columns, resized) if first_after <= i < first_after + in_flight else width
        check(len(line) < limit, "%d columns: a draw of %d characters: %r" % (width, len(line), line))
    check(settled, "%d columns: no draw after the resize to %d" % (columns, resized))
    if settled:
        widest = max(len(line.rstrip()) for line in settled)
        check(widest < resized, "after the resize to %d: %d characters" % (resized, widest))
        check(widest >= resized - 30, "after the resize to %d the line stays %d wide" % (resized, widest))
    rows = text.count("\n")
    check(rows <= 8, "%d columns: %d lines written (a draw wrapped or a redraw left a line)" % (columns, rows))
    print("%d columns, then %d: %d draws, the widest %d, then %d" %
          (columns, resized, len(draws), max(len(l) for _, l in draws) if draws else 0,
           max((len(l.rstrip()) for l in settled), default=0)))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    flash, devsim = sys.argv[1:]
    for columns, resized in ((120, 60), (60, 40), (40, 120)):
        run(flash, devsim, columns, resized)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
