#!/usr/bin/python3
"""Works the running window as a screen reader sees it, through AT-SPI.

    accessibility_tree.py PID PORT_NAME

PID is the window program's process, PORT_NAME the friendly name of the port
of a simulated ZKS-310. Finds every control by its role and name, presses the
buttons through their AT-SPI actions, follows a whole run through the events
the window sends (status text, percentage, progress value) and ends the
program with Close. Exit code 0 when every check passed; 1, with each failed
check on stderr, otherwise.
"""
import sys

import pyatspi

from atspi_checks import check, failures, fatal, find_application, pump, wait_for

APP_LIMIT_S = 30
STEP_LIMIT_S = 15
RUN_LIMIT_S = 120
COMPLETED = "Completed succesfully - Please, Restart the device!"


def states(accessible):
    return set(accessible.getState().getStates())


def showing(accessible):
    return pyatspi.STATE_SHOWING in states(accessible)


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def shown_controls(window, role):
    return [c for c in descendants(window) if c.getRole() == role and showing(c)]


def control(window, role, name):
    """The one showing control of `role` named `name`, or None."""
    found = [c for c in shown_controls(window, role) if c.name == name]
    return found[0] if len(found) == 1 else None


def require(window, role, name):
    found = wait_for(lambda: control(window, role, name), STEP_LIMIT_S)
    if found is None:
        seen = ["%s %r" % (c.getRoleName(), c.name) for c in descendants(window) if showing(c)]
        fatal("no showing %s named %r; showing: %s" % (str(role), name, ", ".join(seen)))
    return found


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if not check("Press" in names, "%r has no Press action (%s)" % (button.name, names)):
        return
    action.doAction(names.index("Press"))


def focused(accessible):
    return pyatspi.STATE_FOCUSED in states(accessible)


def label_texts(window):
    return {c.name for c in shown_controls(window, pyatspi.ROLE_LABEL)}


class EventLog:
    """Name changes of labels and value changes of progress bars, in order."""

    def __init__(self):
        self.names = []
        self.values = []
        register = pyatspi.Registry.registerEventListener
        register(self.on_name, "object:property-change:accessible-name")
        register(self.on_value, "object:property-change:accessible-value")

    def on_name(self, event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_LABEL:
            self.names.append(event.source.name)

    def on_value(self, event):
        source = event.source
        if source is not None and source.getRole() == pyatspi.ROLE_PROGRESS_BAR:
            self.values.append(source.queryValue().currentValue)


def check_model_panel(window):
    upper = require(window, pyatspi.ROLE_PUSH_BUTTON, "Update ZKS-310 to Norvane Sink Controller")
    require(window, pyatspi.ROLE_PUSH_BUTTON, "Update ZKM-420 to Norvane Source Controller")
    check(wait_for(lambda: focused(upper), STEP_LIMIT_S), "the ZKS-310 button has not the focus")
    return upper


def check_port_panel(window, port_name):
    for text in ("ZKS-310 Norvane Controller Firmware Updater",
                 "Select the ZKS-310 COM Port from below"):
        require(window, pyatspi.ROLE_LABEL, text)
    version = [t for t in label_texts(window)
               if t.startswith("Norvane Controller Firmware Version to flash is ")]
    check(version == ["Norvane Controller Firmware Version to flash is 6.1.1"],
          "firmware version label: %s" % version)

    ports = wait_for(lambda: shown_controls(window, pyatspi.ROLE_COMBO_BOX), STEP_LIMIT_S)
    if not check(len(ports) == 1, "%d port lists showing" % len(ports)):
        return None
    ports = ports[0]
    check(ports.name == port_name, "the port list shows %r, wanted %r" % (ports.name, port_name))
    check(wait_for(lambda: focused(ports), STEP_LIMIT_S), "the port list has not the focus")
    labels = [r.getTarget(i).name for r in ports.getRelationSet()
              if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for i in range(r.getNTargets())]
    check(labels == ["Serial port"], "the port list is labelled by %s" % labels)
    check("serial" in ports.description.lower(),
          "the port list's description %r does not say it is the serial port" % ports.description)

    require(window, pyatspi.ROLE_PUSH_BUTTON, "Refresh port list")
    program = require(window, pyatspi.ROLE_PUSH_BUTTON, "Program")
    check(pyatspi.STATE_SENSITIVE in states(program), "Program is not enabled")
    return program


def check_run(window, events):
    status = "Programming progress"
    bar = require(window, pyatspi.ROLE_PROGRESS_BAR, status)
    value = bar.queryValue()
    check(value.minimumValue == 0 and value.maximumValue == 100,
          "progress range %s..%s" % (value.minimumValue, value.maximumValue))
    close = require(window, pyatspi.ROLE_PUSH_BUTTON, "Close")
    ended = wait_for(lambda: pyatspi.STATE_SENSITIVE in states(close), RUN_LIMIT_S)
    if not ended:
        fatal("the run did not end; labels: %s" % sorted(label_texts(window)))
    pump(0.5)
    check(COMPLETED in label_texts(window), "final status: %s" % sorted(label_texts(window)))
    check(bar.queryValue().currentValue == 100, "progress value %s" % bar.queryValue().currentValue)
    check(wait_for(lambda: focused(close), STEP_LIMIT_S), "Close has not the focus after the run")

    # What a screen reader heard on the way.
    values = events.values
    print("progress values heard: %d, from %s to %s" % (len(values), values[:1], values[-1:]))
    check(len(set(values)) >= 3, "progress value changes heard: %s" % values)
    check(values == sorted(values), "progress value fell: %s" % values)
    check(values[-1:] == [100], "last progress value heard: %s" % values[-1:])
    for text in ("Decompressing Firmware ...", "Connecting to device ...", "Programming ...",
                 COMPLETED, "100%"):
        check(text in events.names, "never heard the label text %r" % text)
    return close


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pid = int(sys.argv[1])
    port_name = sys.argv[2]
    application = wait_for(lambda: find_application(pid), APP_LIMIT_S)
    if application is None:
        fatal("the window program never appeared on the accessibility bus")
    windows = wait_for(lambda: [w for w in (application.getChildAtIndex(i)
                                            for i in range(application.childCount))
                                if w is not None and showing(w)], APP_LIMIT_S)
    if not check(len(windows) == 1, "%d windows showing" % len(windows)):
        return 1
    window = windows[0]
    check(window.name.startswith("Norvane Controller Updater"), "window named %r" % window.name)

    events = EventLog()
    press(check_model_panel(window))
    program = check_port_panel(window, port_name)
    if program is None:
        return 1
    press(program)
    press(check_run(window, events))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
