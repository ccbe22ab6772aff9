#!/usr/bin/env python3
"""Runs one group of GoogleTest cases in one process, as ctest starts it (tools/gtest_groups.py
writes the commands). When the process ends before every case of the group ran (a crash, an
abort, a sanitizer's report), the case it ended in and the cases that never started are named,
and those are run again in a fresh process, until each has run once or the process ends before
running any. The group fails when any process failed: a crash is a failure even when every case
passed on the second run.

    gtest_group_run.py --cases SUITE.CASE[:SUITE.CASE...] [--filter FILTER]
                       -- [LAUNCHER...] PROGRAM

--filter is what the first run asks for (the cases by default); a run again asks for the cases
left by name. The program's output is passed on as it comes. Standard library only.
"""

import argparse
import ctypes
import re
import signal
import subprocess
import sys

# gtest's lines for a case that starts and one that ended; a parameterised case's end may add
# ", where GetParam() = ..." after its name.
_STARTED = re.compile(r"^\[ RUN      \] ([^\s,]+)")
_ENDED = re.compile(r"^\[ +(?:OK|FAILED|SKIPPED) +\] ([^\s,]+)")
_PR_SET_PDEATHSIG = 1
PREFIX = "gtest_group_run: "


def _die_with_parent():
    """The program ends with this runner, even when ctest kills the runner at its time-out."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def how_it_ended(returncode):
    if returncode < 0:
        try:
            return "signal %s" % signal.Signals(-returncode).name
        except ValueError:
            return "signal %d" % -returncode
    return "exit %d" % returncode


def run_once(command, test_filter, out):
    """Runs the program once; returns (return code, cases started, cases ended), in order."""
    started, ended = [], set()
    process = subprocess.Popen(command + ["--gtest_filter=" + test_filter],
                               stdout=subprocess.PIPE, text=True, errors="replace",
                               preexec_fn=_die_with_parent)
    with process.stdout:
        for line in process.stdout:
            out.write(line)
            out.flush()
            match = _STARTED.match(line)
            if match:
                started.append(match.group(1))
                continue
            match = _ENDED.match(line)
            if match:
                ended.add(match.group(1))
    return process.wait(), started, ended


def run_group(cases, test_filter, command, out=sys.stdout):
    """Runs the cases; returns the exit code of the group (0 only when every run passed)."""
    left = list(cases)
    test_filter = test_filter or ":".join(left)
    failed = 0
    while left:
        returncode, started, ended = run_once(command, test_filter, out)
        not_run = [case for case in left if case not in started]
        unfinished = [case for case in started if case not in ended]
        if returncode != 0 or not_run:
            failed = returncode if returncode > 0 else 1
        if unfinished or (returncode < 0 or not_run):
            out.write("\n" + PREFIX + "the program ended (%s)" % how_it_ended(returncode))
            out.write(" in " + unfinished[-1] + "\n" if unfinished else " outside any case\n")
        if not not_run:
            break
        if len(not_run) == len(left):
            # Nothing started: a run again would end the same way.
            out.write(PREFIX + "%d cases did not run:\n" % len(not_run))
            out.writelines("  %s\n" % case for case in not_run)
            break
        out.write(PREFIX + "%d cases did not run; running them again in a new process:\n"
                  % len(not_run))
        out.writelines("  %s\n" % case for case in not_run)
        out.flush()
        left = not_run
        test_filter = ":".join(left)
    out.flush()
    return failed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--cases", required=True)
    parser.add_argument("--filter", default="")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv[1:])
    cases = [case for case in args.cases.split(":") if case]
    if not cases:
        print(PREFIX + "no cases given", file=sys.stderr)
        return 2
    try:
        return run_group(cases, args.filter, args.command)
    except OSError as error:
        print(PREFIX + "%s could not start: %s" % (args.command[0], error), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
