#!/usr/bin/env python3
"""Lists the GoogleTest cases of a test program and writes a ctest file with one test per group
of cases: a suite, or, for a suite of more than --max-cases cases, consecutive runs of at most
that many. A group runs its cases in one process (starting a sanitized Qt program for every
case took most of the suite's time); gtest still names every case it runs and every one that
fails. Each group is started through gtest_group_run.py beside this script, which names the
cases a crash left unrun and runs them again in a new process.

    gtest_groups.py --out FILE --label NAME [--max-cases N] [--timeout S] [--case-timeout S]
                    [--env VAR=VALUE]... [--list-timeout S] -- [LAUNCHER...] PROGRAM

A group's time-out is --timeout for its first case and --case-timeout more for each further one.

Standard library only.
"""

import argparse
import os
import subprocess
import sys

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtest_group_run.py")


def parse_listing(text):
    """[(suite, [case, ...]), ...] from `--gtest_list_tests` output, in the program's order.
    Disabled suites and cases are left out (gtest does not run them)."""
    suites = []
    for line in text.splitlines():
        entry = line.split("#", 1)[0].rstrip()
        if not entry:
            continue
        if not line.startswith(" "):
            if entry.endswith("."):
                suites.append((entry[:-1], []))
            continue
        if suites:
            suites[-1][1].append(entry.strip())
    enabled = []
    for suite, cases in suites:
        if suite.startswith("DISABLED_") or "/DISABLED_" in suite:
            continue
        cases = [c for c in cases if not c.startswith("DISABLED_")]
        if cases:
            enabled.append((suite, cases))
    return enabled


def groups(suites, max_cases):
    """[(test name, gtest filter, [Suite.Case, ...]), ...]: a whole suite as "Suite.*", a longer
    one in parts named "Suite-1of3" that list their cases."""
    result = []
    for suite, cases in suites:
        names = [suite + "." + case for case in cases]
        if len(cases) <= max_cases:
            result.append((suite, suite + ".*", names))
            continue
        count = (len(cases) + max_cases - 1) // max_cases
        size = (len(cases) + count - 1) // count
        for index in range(count):
            part = names[index * size:(index + 1) * size]
            result.append(("%s-%dof%d" % (suite, index + 1, count), ":".join(part), part))
    return result


def quoted(text):
    """A CMake bracket argument holding text as it is."""
    fence = "="
    while "]" + fence + "]" in text:
        fence += "="
    return "[" + fence + "[" + text + "]" + fence + "]"


def ctest_file(tests, command, label, timeout, case_timeout, env,
               runner=(sys.executable, RUNNER)):
    """CMake text adding each group as a test that gtest_group_run.py (runner) starts."""
    lines = []
    for name, test_filter, cases in tests:
        run = list(runner) + ["--cases", ":".join(cases), "--filter", test_filter, "--"]
        args = " ".join(quoted(a) for a in run + command)
        lines.append("add_test(%s %s)" % (quoted(name), args))
        props = ["LABELS", quoted(label), "TIMEOUT",
                 str(timeout + case_timeout * (len(cases) - 1))]
        if env:
            props += ["ENVIRONMENT", quoted(";".join(env))]
        lines.append("set_tests_properties(%s PROPERTIES %s)" % (quoted(name), " ".join(props)))
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--label", required=True)
    parser.add_argument("--max-cases", type=int, default=12)
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--case-timeout", type=int, default=0)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--list-timeout", type=int, default=120)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv[1:])
    try:
        listing = subprocess.run(args.command + ["--gtest_list_tests"], capture_output=True,
                                 text=True, errors="replace", timeout=args.list_timeout,
                                 check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        print("gtest_groups: listing the cases of %s failed: %s" % (args.label, error),
              file=sys.stderr)
        return 1
    if listing.returncode != 0:
        print("gtest_groups: listing the cases of %s failed (exit %d):\n%s%s"
              % (args.label, listing.returncode, listing.stdout, listing.stderr), file=sys.stderr)
        return 1
    tests = groups(parse_listing(listing.stdout), args.max_cases)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(ctest_file(tests, args.command, args.label, args.timeout, args.case_timeout,
                           args.env))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
