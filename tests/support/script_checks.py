"""Failed checks of the test scripts, collected and printed as they fail."""
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def fatal(what):
    check(False, what)
    sys.exit(1)
