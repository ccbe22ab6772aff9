"""The listing of a test program's cases as ctest tests of whole suites, or parts of long ones."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)

from gtest_groups import ctest_file, groups, parse_listing  # noqa: E402

LISTING = """Running main() from somewhere
Short.
  One
  Two
Long.
  A
  B
  C
  D
  E
Param/Sized.  # TypeParam = int
  Fits/0  # GetParam() = 1
  Fits/1  # GetParam() = 2
DISABLED_Off.
  Never
Mixed.
  DISABLED_Skipped
  Runs
"""


class GtestGroupsTest(unittest.TestCase):
    def test_listing(self):
        self.assertEqual(parse_listing(LISTING), [
            ("Short", ["One", "Two"]),
            ("Long", ["A", "B", "C", "D", "E"]),
            ("Param/Sized", ["Fits/0", "Fits/1"]),
            ("Mixed", ["Runs"]),
        ])

    def test_groups(self):
        suites = parse_listing(LISTING)
        short = ["Short.One", "Short.Two"]
        sized = ["Param/Sized.Fits/0", "Param/Sized.Fits/1"]
        cases = [
            ("every suite whole", 5, [
                ("Short", "Short.*", short),
                ("Long", "Long.*", ["Long.A", "Long.B", "Long.C", "Long.D", "Long.E"]),
                ("Param/Sized", "Param/Sized.*", sized), ("Mixed", "Mixed.*", ["Mixed.Runs"])]),
            ("a long suite in even parts, every case once", 2, [
                ("Short", "Short.*", short),
                ("Long-1of3", "Long.A:Long.B", ["Long.A", "Long.B"]),
                ("Long-2of3", "Long.C:Long.D", ["Long.C", "Long.D"]),
                ("Long-3of3", "Long.E", ["Long.E"]),
                ("Param/Sized", "Param/Sized.*", sized), ("Mixed", "Mixed.*", ["Mixed.Runs"])]),
            ("parts as equal as they can be", 4, [
                ("Short", "Short.*", short),
                ("Long-1of2", "Long.A:Long.B:Long.C", ["Long.A", "Long.B", "Long.C"]),
                ("Long-2of2", "Long.D:Long.E", ["Long.D", "Long.E"]),
                ("Param/Sized", "Param/Sized.*", sized), ("Mixed", "Mixed.*", ["Mixed.Runs"])]),
        ]
        for label, max_cases, expected in cases:
            with self.subTest(label):
                self.assertEqual(groups(suites, max_cases), expected)

    def test_ctest_file_runs_in_cmake(self):
        # The written file, read by CMake as ctest reads it, names each test with the runner,
        # its cases, filter, command and properties, the time-out growing with the cases;
        # brackets in a value do not end its quoting.
        tests = [("Short", "Short.*", ["Short.A"]),
                 ("Odd]=]Name", "Odd.*", ["Odd.A", "Odd.B", "Odd.C"])]
        text = ctest_file(tests, ["/usr/bin/env", "A=1:b=2", "/bin/prog"], "tests_x", 300, 20,
                          ["QT_QPA_PLATFORM=offscreen"], runner=("/usr/bin/python3", "/t/run.py"))
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "check.cmake")
            with open(script, "w", encoding="utf-8") as f:
                f.write("function(add_test name)\n"
                        "  message(\"test ${name}: ${ARGN}\")\n"
                        "endfunction()\n"
                        "function(set_tests_properties name)\n"
                        "  message(\"props ${name}: ${ARGN}\")\n"
                        "endfunction()\n" + text)
            run = subprocess.run(["cmake", "-P", script], capture_output=True, text=True,
                                 check=True)
        self.assertEqual(run.stderr.splitlines(), [
            "test Short: /usr/bin/python3;/t/run.py;--cases;Short.A;--filter;Short.*;--;"
            "/usr/bin/env;A=1:b=2;/bin/prog",
            "props Short: PROPERTIES;LABELS;tests_x;TIMEOUT;300;ENVIRONMENT;"
            "QT_QPA_PLATFORM=offscreen",
            "test Odd]=]Name: /usr/bin/python3;/t/run.py;--cases;Odd.A:Odd.B:Odd.C;--filter;"
            "Odd.*;--;/usr/bin/env;A=1:b=2;/bin/prog",
            "props Odd]=]Name: PROPERTIES;LABELS;tests_x;TIMEOUT;340;ENVIRONMENT;"
            "QT_QPA_PLATFORM=offscreen",
        ])

    def test_a_program_that_cannot_list_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "groups.cmake")
            run = subprocess.run([sys.executable, os.path.join(TOOLS, "gtest_groups.py"),
                                  "--out", out, "--label", "tests_x", "--", "/bin/false"],
                                 capture_output=True, text=True, check=False)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("listing the cases of tests_x failed", run.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
