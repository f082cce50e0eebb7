#!/usr/bin/env python3
"""Tests of fuzz_coverage_table.py (the tables of fuzz-coverage.sh): the
reading of fuzz/targets.txt, the fuzzed files' report, and the committed
targets.txt against the harnesses and files of the tree."""
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import fuzz_coverage_table as table  # noqa: E402


def summary(covered, count):
    return {"lines": {"covered": covered, "count": count}, "branches": {"covered": covered, "count": count}}


class ReadTargets(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("a_fuzz: x.cpp y.h\n", {"a_fuzz": ["x.cpp", "y.h"]}),
            ("# note\n\n  a_fuzz:x.cpp  \n", {"a_fuzz": ["x.cpp"]}),
            ("a_fuzz:\n", {"a_fuzz": []}),
            ("a: x.cpp\nb: x.cpp z.cpp\n", {"a": ["x.cpp"], "b": ["x.cpp", "z.cpp"]}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(table.read_targets(text), expected)

    def test_bad_lines_name_their_number(self):
        for text in ["a: x\nno colon here\n", "a: x\n: x.cpp\n", "a: x\ntwo words: x.cpp\n"]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, "line 2"):
                    table.read_targets(text)


class FuzzedReport(unittest.TestCase):
    def test_under_the_goal(self):
        files = {"a.cpp": summary(9, 10), "b.cpp": summary(89, 100), "c.h": summary(0, 0),
                 "other.cpp": summary(0, 50)}
        targets = {"f1": ["a.cpp", "b.cpp"], "f2": ["b.cpp", "c.h", "gone.cpp"]}
        out = table.fuzzed_report(files, targets)
        rows = {line.split()[0]: line.split()[1:] for line in out[2:-3]}
        self.assertEqual(rows["a.cpp"], ["90.0", "9/10", "f1"])
        self.assertEqual(rows["b.cpp"], ["89.0", "89/100", "f1", "f2"])
        self.assertEqual(rows["c.h"], ["-", "0/0", "f2"])
        self.assertEqual(rows["gone.cpp"], ["?", "0/0", "f2"])  # in no report: counted as under
        self.assertNotIn("other.cpp", rows)  # not fuzzed
        self.assertEqual(out[-3:], ["fuzzed files under 90% branches: 2", "  b.cpp", "  gone.cpp"])

    def test_none_under(self):
        out = table.fuzzed_report({"a.cpp": summary(10, 10)}, {"f": ["a.cpp"]})
        self.assertEqual(out[-1], "fuzzed files under 90% branches: 0")

    def test_whole_run(self):
        export = {"data": [{"files": [{"filename": "/src/a.cpp", "summary": summary(1, 4)},
                                      {"filename": "/src/b.cpp", "summary": summary(4, 4)}],
                            "totals": summary(5, 8)}]}
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "s.json"), "w") as f:
                json.dump(export, f)
            with open(os.path.join(work, "t.txt"), "w") as f:
                f.write("f: a.cpp b.cpp\n")
            out = subprocess.run([sys.executable, os.path.join(HERE, "fuzz_coverage_table.py"),
                                  os.path.join(work, "s.json"), "/src/", os.path.join(work, "t.txt")],
                                 check=True, capture_output=True, text=True).stdout.splitlines()
        self.assertEqual(out[1].split(), ["a.cpp", "25.0", "1/4", "25.0", "1/4"])
        self.assertEqual(out[3].split()[0], "total")
        self.assertEqual(out[-2:], ["fuzzed files under 90% branches: 1", "  a.cpp"])


class CommittedTargets(unittest.TestCase):
    def test_every_harness_has_a_line_and_every_file_exists(self):
        with open(os.path.join(ROOT, "fuzz", "targets.txt")) as f:
            targets = table.read_targets(f.read())
        harnesses = {os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(ROOT, "fuzz", "*.cpp"))}
        self.assertEqual(set(targets), harnesses)
        for fuzzer, paths in targets.items():
            self.assertTrue(paths, fuzzer)
            for path in paths:
                with self.subTest(fuzzer=fuzzer, path=path):
                    self.assertTrue(os.path.isfile(os.path.join(ROOT, path)))


if __name__ == "__main__":
    unittest.main()
