#!/usr/bin/env python3
"""Tests of the arguments the benchmarks take besides Google Benchmark's:
--threads=N gives the filter's shape N workers where a row sets none, and a
bad count or a benchmark without a pipeline is refused.

  bench_args_test.py BENCH_DIR     the build tree's bench/ folder
"""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "samples")
BENCH = None


def run(program, *args):
    return subprocess.run([os.path.join(BENCH, program), *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)


class Threads(unittest.TestCase):
    def test_workers_of_each_row(self):
        rtf = os.path.join(SAMPLES, "lighthouse-log.rtf")
        html = os.path.join(SAMPLES, "tagsieve-pandoc-page.html")
        cases = [
            # program, input, row, arguments, workers the row ran with
            ("rtf_bench", rtf, "BM_RtfConvert", ["--threads=3"], 3),
            ("rtf_bench", rtf, "BM_RtfConvert", ["--threads=0"], 0),
            ("rtf_bench", rtf, "BM_RtfConvertOneThread", ["--threads=2"], 0),  # the row's own count
            ("rtf_bench", rtf, "BM_Knob_Default", ["--threads=5"], 5),
            ("html_bench", html, "BM_TagsieveConversion", ["--threads=2"], 2),
            ("html_bench", html, "BM_TagsieveConversion", ["--threads=0"], 0),
            ("html_bench", html, "BM_TagsieveOneThread", ["--threads=4"], 0),
        ]
        for program, path, row, args, workers in cases:
            with self.subTest(program=program, row=row, args=args):
                done = run(program, f"--input={path}", f"--benchmark_filter=^{row}/real_time$",
                           "--benchmark_min_time=0.001", "--benchmark_format=json", *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                out = json.loads(done.stdout)
                self.assertEqual([b["workers"] for b in out["benchmarks"]], [workers])
                self.assertEqual(out["context"]["threads"], args[0].split("=")[1])

    def test_refused(self):
        cases = [
            ("rtf_bench", "--threads=x", "takes a count of workers"),
            ("rtf_bench", "--threads=", "takes a count of workers"),
            ("html_bench", "--threads=65", "takes a count of workers"),
            ("html_bench", "--threads=-1", "takes a count of workers"),
            ("wordperfect_bench", "--threads=0", "has no pipeline"),
        ]
        for program, arg, message in cases:
            with self.subTest(program=program, arg=arg):
                done = run(program, arg, "--benchmark_list_tests")
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    BENCH = sys.argv.pop(1)
    unittest.main()
