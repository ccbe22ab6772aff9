#!/usr/bin/env python3
"""Tells whether every failed test of a ctest run failed only because LeakSanitizer's own
stop-the-world tracer crashed at exit (a known, rare fault of the sanitizer runtime, not of the
program under test), after the test itself had passed.

    lsan_tracer_crashes.py Testing/Temporary/LastTest.log

Prints the names of those tests, one per line, and exits 0 when there is at least one and
every failure is one of them; exits 1 otherwise (a real failure, a leak report, a timeout, or
nothing failed). Standard library only.
"""

import re
import sys

TRACER_CRASH = "Tracer caught signal"
LSAN_FATAL = "LeakSanitizer has encountered a fatal error"
# What a test reports when its own checks failed or when leaks were found.
REAL_FAILURE = ("[  FAILED  ]", "ERROR: LeakSanitizer: detected memory leaks",
                "ERROR: AddressSanitizer", "runtime error:", "FAILED (", "Traceback")

_START = re.compile(r"^\d+/\d+ Testing: (.+)$")


def records(text):
    """(name, output, passed) for each test in ctest's LastTest.log."""
    name, lines = None, []
    for line in text.splitlines():
        match = _START.match(line)
        if match:
            if name is not None:
                yield _record(name, lines)
            name, lines = match.group(1), []
        elif name is not None:
            lines.append(line)
    if name is not None:
        yield _record(name, lines)


def _record(name, lines):
    body = "\n".join(lines)
    return name, body, "\nTest Passed." in "\n" + body


def tracer_only_failures(text):
    """The failed tests if each failed only by the tracer crash, else None."""
    crashed = []
    for name, output, passed in records(text):
        if passed:
            continue
        own_checks_passed = "[  PASSED  ]" in output and not any(
            marker in output for marker in REAL_FAILURE)
        if TRACER_CRASH in output and LSAN_FATAL in output and own_checks_passed:
            crashed.append(name)
        else:
            return None
    return crashed or None


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], "r", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as error:
        print("lsan_tracer_crashes: %s" % error, file=sys.stderr)
        return 1
    crashed = tracer_only_failures(text)
    if crashed is None:
        return 1
    print("\n".join(crashed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
