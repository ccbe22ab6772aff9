"""A group of cases run in one process: a crash names the cases it left unrun, which run again
in a new process, and the group fails."""

import io
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)

from gtest_group_run import PREFIX, run_group  # noqa: E402

# A stand-in for a gtest program: runs the cases its filter names, in the order of CASES,
# printing gtest's lines; a case named in CRASH ends the process with that signal, one in FAIL
# fails; every run is noted in RUNS.
FAKE = textwrap.dedent('''\
    import os, signal, sys
    CASES = ["S.A", "S.B", "S.C", "S.D", "S.E"]
    crash = os.environ.get("CRASH", "").split(",")
    fail = os.environ.get("FAIL", "").split(",")
    wanted = sys.argv[-1].split("=", 1)[1]
    chosen = CASES if wanted == "S.*" else [c for c in CASES if c in wanted.split(":")]
    with open(os.environ["RUNS"], "a") as runs:
        runs.write(" ".join(chosen) + "\\n")
    if "start" in crash:
        os.kill(os.getpid(), signal.SIGSEGV)
    failed = False
    for case in chosen:
        print("[ RUN      ] " + case, flush=True)
        if case in crash:
            os.kill(os.getpid(), signal.SIGSEGV)
        if case in fail:
            failed = True
            print("[  FAILED  ] " + case + ", where GetParam() = 1 (0 ms)", flush=True)
        else:
            print("[       OK ] " + case + " (0 ms)", flush=True)
    sys.exit(1 if failed else 0)
''')

CASES = ["S.A", "S.B", "S.C", "S.D", "S.E"]


class GtestGroupRunTest(unittest.TestCase):
    def run_fake(self, crash="", fail="", cases=CASES, test_filter="S.*"):
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "fake.py")
            with open(program, "w", encoding="utf-8") as f:
                f.write(FAKE)
            runs = os.path.join(folder, "runs")
            os.environ.update({"CRASH": crash, "FAIL": fail, "RUNS": runs})
            out = io.StringIO()
            try:
                code = run_group(cases, test_filter, [sys.executable, program], out)
            finally:
                for name in ("CRASH", "FAIL", "RUNS"):
                    del os.environ[name]
            with open(runs, encoding="utf-8") as f:
                return code, out.getvalue(), f.read().splitlines()

    def test_cases(self):
        cases = [
            # name, crash, fail, exit code is 0, the runs (the cases each asked for), said
            ("all pass: one run, nothing said", "", "", True, [" ".join(CASES)], []),
            ("a failure runs nothing again", "", "S.B", False, [" ".join(CASES)], []),
            ("a crash names the case and the cases left, which run again", "S.B", "", False,
             [" ".join(CASES), "S.C S.D S.E"],
             ["the program ended (signal SIGSEGV) in S.B", "3 cases did not run; running them "
              "again in a new process:", "  S.C", "  S.D", "  S.E"]),
            ("a second crash is named too, the rest run again", "S.B,S.D", "", False,
             [" ".join(CASES), "S.C S.D S.E", "S.E"],
             ["the program ended (signal SIGSEGV) in S.B", "the program ended (signal SIGSEGV) "
              "in S.D", "1 cases did not run; running them again in a new process:", "  S.E"]),
            ("a crash in the last case leaves nothing to run", "S.E", "", False,
             [" ".join(CASES)], ["the program ended (signal SIGSEGV) in S.E"]),
            ("each crash costs one case only: the rest still run", "S.A,S.B", "", False,
             [" ".join(CASES), "S.B S.C S.D S.E", "S.C S.D S.E"],
             ["the program ended (signal SIGSEGV) in S.A", "4 cases did not run; running them "
              "again in a new process:", "the program ended (signal SIGSEGV) in S.B",
              "3 cases did not run; running them again in a new process:"]),
            ("a program that ends before any case: every case named, nothing run again",
             "start", "", False, [" ".join(CASES)],
             ["the program ended (signal SIGSEGV) outside any case", "5 cases did not run:",
              "  S.A", "  S.E"]),
        ]
        for name, crash, fail, passes, runs, said in cases:
            with self.subTest(name):
                code, out, seen = self.run_fake(crash, fail)
                self.assertEqual(code == 0, passes, out)
                # The first run is what ctest asked for; later runs name their cases.
                self.assertEqual(seen[:len(runs)], runs, out)
                notes = [line[len(PREFIX):] for line in out.splitlines()
                         if line.startswith(PREFIX)]
                for line in said:
                    self.assertIn(line, out.splitlines() + notes)
                if not said:
                    self.assertEqual(notes, [], out)
                # The program's own lines are passed on.
                if crash != "start":
                    self.assertIn("[ RUN      ] S.A", out)

    def test_a_group_of_listed_cases(self):
        # A part of a long suite: its cases by name, the one after a crash run again.
        code, out, seen = self.run_fake(crash="S.B", cases=["S.B", "S.C"], test_filter="S.B:S.C")
        self.assertNotEqual(code, 0)
        self.assertEqual(seen, ["S.B S.C", "S.C"])
        self.assertIn(PREFIX + "1 cases did not run; running them again", out)
        self.assertIn("[       OK ] S.C", out)

    def test_the_command_line(self):
        # As ctest starts it: the program's exit code is the group's when nothing crashed.
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "fake.py")
            with open(program, "w", encoding="utf-8") as f:
                f.write(FAKE)
            env = dict(os.environ, CRASH="S.C", RUNS=os.path.join(folder, "runs"))
            run = subprocess.run([sys.executable, os.path.join(TOOLS, "gtest_group_run.py"),
                                  "--cases", ":".join(CASES), "--filter", "S.*", "--",
                                  sys.executable, program],
                                 capture_output=True, text=True, env=env, check=False)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn(PREFIX + "the program ended (signal SIGSEGV) in S.C", run.stdout)
            self.assertIn("[       OK ] S.E", run.stdout)


if __name__ == "__main__":
    unittest.main()
