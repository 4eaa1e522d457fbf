#!/usr/bin/python3
"""Works the running window by keys while a screen reader reads it.

    accessibility_keys.py PID PORT_NAME [--no-reader]

Keys go to the window as a keyboard sends them (xdotool, on the X display);
after each panel appears the whole tree is read through AT-SPI, every node
and its children, as a screen reader does when it meets a new panel. On the
programming panel the status text is read off the screen (a picture of the
screen where the window stands, read by tesseract) while the run goes on and
after it; then Space on the focused Close ends the program. With --no-reader
nothing reads the tree (the same keys and the same pictures). No other window
of the program (a drop-down) may be shown over the programming panel. Exit code 0
when every check passed; 1, with each failed check on stderr, otherwise.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_checks import check, failures, fatal, find_application, pump, wait_for

LIMIT_S = 30
RUN_LIMIT_S = 120
PROGRAMMING = "Programming"
COMPLETED = "Completed succesfully"

work = os.environ.get("NORVANE_KEYS_SHOTS") or tempfile.mkdtemp(prefix="norvane-keys.")


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.15)


def read_tree(accessible, depth=0):
    """Every node under `accessible`, read as a screen reader reads it."""
    count = 0
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        count += 1
        if os.environ.get("NORVANE_KEYS_SHOTS"):
            print("  " * depth, child.getRoleName(), repr(child.name), child.childCount)
        child.name, child.description, child.getRoleName()
        child.getState().getStates()
        child.getRelationSet()
        child.getAttributes()
        child.getIndexInParent()
        for query in ("queryComponent", "queryAction", "querySelection", "queryText",
                      "queryValue", "queryTable"):
            try:
                interface = getattr(child, query)()
            except NotImplementedError:
                continue
            if query == "queryComponent":
                interface.getExtents(pyatspi.DESKTOP_COORDS)
            elif query == "queryAction":
                [interface.getName(i) for i in range(interface.nActions)]
            elif query == "querySelection":
                [interface.getSelectedChild(i) for i in range(interface.nSelectedChildren)]
            elif query == "queryText":
                interface.getText(0, -1)
            elif query == "queryValue":
                interface.currentValue
        if depth < 12:
            count += read_tree(child, depth + 1)
    return count


def shown_windows(pid):
    """Every window of the program mapped on the display (a drop-down is one)."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "."],
                          capture_output=True, text=True).stdout.split()


def window_id(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                            "--name", "Norvane"], capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def geometry(wid):
    """Where the window's client area stands on the screen: x, y, width, height."""
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                         check=True).stdout
    values = {}
    for line in out.splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


shots = 0


def screen_text(wid):
    """The text on screen where the window's status line stands, read by OCR."""
    global shots
    shots += 1
    x, y, width, _ = geometry(wid)
    picture = os.path.join(work, "shot%d.png" % shots)
    # The screen, not the window alone: whatever lies over the window shows.
    # The status line: 28 to 41 pixels below the window's top.
    subprocess.run(["import", "-silent", "-window", "root", "-crop",
                    "%dx%d+%d+%d" % (width, 22, x, y + 24), "+repage",
                    "-resize", "400%", picture], check=True)
    out = subprocess.run(["tesseract", picture, "-", "--psm", "7"],
                         capture_output=True, text=True).stdout
    return " ".join(out.split())


def main():
    args = [a for a in sys.argv[1:] if a != "--no-reader"]
    reader = "--no-reader" not in sys.argv
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    pid = int(args[0])
    application = wait_for(lambda: find_application(pid), LIMIT_S) if reader else None
    if reader and application is None:
        fatal("the window program never appeared on the accessibility bus")
    wid = wait_for(lambda: window_id(pid), LIMIT_S)
    if wid is None:
        fatal("no window of the program on the display")
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=False)
    pump(1)

    def panel_read(what):
        if reader:
            print("%s: %d nodes read" % (what, read_tree(application)))
        if os.environ.get("NORVANE_KEYS_SHOTS"):
            subprocess.run(["import", "-silent", "-window", "root",
                            os.path.join(work, what.replace(" ", "_") + ".png")])

    heard = []

    def on_event(event):
        source = event.source
        if source is None:
            return
        heard.append(event.type)
        source.name, source.getRoleName(), source.getState().getStates()
        read_tree(source, 10)

    if reader:
        for kind in ("object:", "focus:", "window:"):
            pyatspi.Registry.registerEventListener(on_event, kind)
    panel_read("model panel")
    key("space")                     # the ZKS-310 button has the focus
    pump(1)
    panel_read("port panel")
    key("Down", "Up", "End", "Tab", "Tab", "Tab")
    panel_read("port panel, after Tab round it")
    key("Return")                    # on the port list: presses Program
    pump(0.5)
    panel_read("programming panel")

    shown = shown_windows(pid)
    check(wid in shown, "the window is not among the program's windows shown: %s" % shown)
    others = [w for w in shown if w != wid]
    check(not others, "windows of the program over the programming panel: %s" % others)
    seen_programming = wait_for(lambda: PROGRAMMING in screen_text(wid), RUN_LIMIT_S)
    check(seen_programming, "never saw %r on screen during the run; last read: %r"
          % (PROGRAMMING, screen_text(wid)))
    ended = wait_for(lambda: COMPLETED in screen_text(wid), RUN_LIMIT_S)
    check(ended, "never saw %r on screen; last read: %r" % (COMPLETED, screen_text(wid)))
    panel_read("programming panel, after the run")
    others = [w for w in shown_windows(pid) if w != wid]
    check(not others, "windows of the program shown after the run: %s" % others)
    pump(0.5)
    key("space")                     # Close has the focus
    gone = wait_for(lambda: subprocess.run(["kill", "-0", str(pid)],
                                           capture_output=True).returncode != 0, 10)
    check(gone, "Space on Close did not end the program")
    if not gone:
        key("Escape")
    print("events heard: %d (%s)" % (len(heard), sorted(set(heard))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
