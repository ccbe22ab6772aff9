"""The check that lets scripts/test run again only the tests whose sole failure was
LeakSanitizer's tracer crashing at exit."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from lsan_tracer_crashes import tracer_only_failures  # noqa: E402

GTEST_PASSED = """[ RUN      ] A.B
[       OK ] A.B (3 ms)
[==========] 1 test from 1 test suite ran. (4 ms total)
[  PASSED  ] 1 test.
"""
TRACER = """Tracer caught signal 11: addr=0x0 pc=0x7f00 sp=0x7f10
==123==LeakSanitizer has encountered a fatal error.
==123==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1
"""
GTEST_FAILED = """[ RUN      ] A.B
x.cpp:10: Failure
[  FAILED  ] A.B (3 ms)
[  PASSED  ] 0 tests.
"""
# A group of cases run in one process (tools/gtest_groups.py).
GROUP_PASSED = """Note: Google Test filter = Suite.*
[ RUN      ] Suite.First
[       OK ] Suite.First (3 ms)
[ RUN      ] Suite.Second
[       OK ] Suite.Second (5 ms)
[==========] 2 tests from 1 test suite ran. (9 ms total)
[  PASSED  ] 2 tests.
"""
GROUP_ONE_FAILED = """Note: Google Test filter = Suite.*
[ RUN      ] Suite.First
[       OK ] Suite.First (3 ms)
[ RUN      ] Suite.Second
x.cpp:10: Failure
[  FAILED  ] Suite.Second (5 ms)
[==========] 2 tests from 1 test suite ran. (9 ms total)
[  PASSED  ] 1 test.
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Suite.Second
"""
LEAKS = """==123==ERROR: LeakSanitizer: detected memory leaks
Direct leak of 8 byte(s) in 1 object(s) allocated from:
"""


def record(index, name, output, passed):
    return ("----------------------------------------------------------\n"
            "%d/9 Testing: %s\n%d/9 Test: %s\nCommand: \"prog\"\nOutput:\n"
            "----------------------------------------------------------\n"
            "%s<end of output>\nTest time =   1.00 sec\n"
            "----------------------------------------------------------\n"
            "%s\n" % (index, name, index, name, output,
                      "Test Passed." if passed else "Test Failed."))


def log(*tests):
    return "Start testing: now\n" + "".join(
        record(i + 1, name, output, passed) for i, (name, output, passed) in enumerate(tests))


class TracerOnlyFailuresTest(unittest.TestCase):
    def test_cases(self):
        ok = ("Fine.Test", GTEST_PASSED, True)
        crash = ("Crash.AtExit", GTEST_PASSED + TRACER, False)
        other_crash = ("Crash.Too", GTEST_PASSED + TRACER, False)
        cases = [
            ("only tracer crashes are named", log(ok, crash, other_crash),
             ["Crash.AtExit", "Crash.Too"]),
            ("nothing failed", log(ok), None),
            ("a failed check beside a tracer crash", log(crash, ("Real.Fail", GTEST_FAILED,
                                                                  False)), None),
            ("a failed check with the tracer crash", log(("Both", GTEST_FAILED + TRACER,
                                                          False)), None),
            ("a leak report", log(("Leaky", GTEST_PASSED + LEAKS, False)), None),
            ("the crash without the test's own verdict (a timeout)",
             log(("Hung", "[ RUN      ] A.B\n" + TRACER, False)), None),
            ("a group whose cases passed, then the tracer crashed",
             log(ok, ("Suite", GROUP_PASSED + TRACER, False)), ["Suite"]),
            ("a group with a failed case and the tracer crash",
             log(("Suite", GROUP_ONE_FAILED + TRACER, False)), None),
            ("a group that passed and leaked", log(("Suite", GROUP_PASSED + LEAKS, False)), None),
            ("a Python self-test failure", log(("stack", "FAILED (errors=1)\n", False)), None),
            ("an empty log", "", None),
        ]
        for label, text, expected in cases:
            with self.subTest(label):
                self.assertEqual(tracer_only_failures(text), expected)


if __name__ == "__main__":
    unittest.main()
