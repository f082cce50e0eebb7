#!/usr/bin/env python3
"""Tests of figures.py's rows on canned numbers (what each figure is made
of, its target, whether it holds), of what it reads from the benchmarks and
scan_limit, and of the arguments figures.py and run.sh refuse before they
measure anything."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import figures  # noqa: E402

SCRIPT = os.path.join(HERE, "figures.py")
RUN = os.path.join(HERE, "run.sh")


class Targets(unittest.TestCase):
    def test_judge(self):
        cases = [
            (0.40, ">= 0.35", "yes"),
            (0.35, ">= 0.35", "yes"),
            (0.349, ">= 0.35", "yes"),          # prints as 0.35, and holds as it prints
            (0.344, ">= 0.35", "no"),
            (1.00, "<= 1.10x", "yes"),
            (1.104, "<= 1.10x", "yes"),
            (1.106, "<= 1.10x", "no"),
            (1.37, "<= 1.10x", "no"),
            (0.95, "<= 1.10x (keep)", "yes"),    # words after the bound are a note
            (1.00, "<= 1.10x (constant)", "yes"),
            (None, ">= 0.80x", "n/a"),           # not measured: neither holds nor fails
            (0.50, "information", "-"),
            (None, "information", "-"),
        ]
        for value, target, holds in cases:
            with self.subTest(value=value, target=target):
                self.assertEqual(figures.judge(value, target), holds)

    def test_ratio_of_missing_or_zero(self):
        self.assertIsNone(figures.ratio(None, 1.0))
        self.assertIsNone(figures.ratio(1.0, None))
        self.assertIsNone(figures.ratio(1.0, 0.0))
        self.assertEqual(figures.ratio(3.0, 2.0), 1.5)


def times(**commands):
    """name -> {wall, cpu, rss} from name=(wall, cpu)."""
    return {n.replace("_at_", "@"): {"wall": w, "cpu": c, "rss": 0} for n, (w, c) in commands.items()}


def measured(pair=True):
    """Canned figures of a run on 4 processors, the kind measure() gathers."""
    def kind(one_thread, limit, cp, peeler_pair, cpu_one, cpu_pair, cpu_all, wine_all, rss):
        t = times(peeler_at_one=(0.200, cpu_one), tiny_at_one=(0.010, 0.005),
                  wine_at_one=(0.500, 0.0), winetiny_at_one=(0.250, 0.0),
                  peeler_at_all=(0.100, cpu_all), tiny_at_all=(0.010, 0.005),
                  wine_at_all=(wine_all, 0.0), winetiny_at_all=(0.300, 0.0),
                  cp_at_all=(0.080, 0.04))
        if pair:
            t.update(times(peeler_at_pair=(peeler_pair, cpu_pair), cp_at_pair=(cp, 0.05)))
        return {"one_thread": one_thread, "threaded": 2 * one_thread, "limit": limit, "times": t,
                "rss": {"file": 10 << 20, "double": rss}}
    return {
        "processors": [4, 5, 6, 7],
        "kinds": {
            "RTF": kind(1.8e9, 9.6e9, 0.100, 0.137, 0.200, 0.268, 0.280, 0.4875, 10 << 20),
            "HTML": kind(5.5e9, 10e9, 0.100, 0.101, 0.100, 0.105, 0.130, 0.400, 12 << 20),
        },
        "packet": {"cp": 0.200, "parceldump": 0.204},
    }


class Rows(unittest.TestCase):
    def test_every_row_from_canned_figures(self):
        rows = figures.build_rows(measured())
        self.assertEqual([(r[1], r[2], r[3]) for r in rows], [
            ("0.19", ">= 0.35", "no"),                  # RTF one thread: 1.8 / 9.6 GB/s
            ("0.55", ">= 0.55", "yes"),                 # HTML: 5.5 / 10
            ("1.37x", "<= 1.10x", "no"),                # peeler against cp on 2 processors
            ("1.01x", "<= 1.10x", "yes"),
            ("1.34x", "<= 1.10x", "no"),                # RTF processor time, 2 against 1
            ("1.40x", "<= 1.10x", "no"),                #   all 4 against 1
            ("1.05x", "<= 1.10x", "yes"),               # HTML
            ("1.30x", "<= 1.10x", "no"),
            ("0.76x", ">= 0.80x", "no"),                # Wine on one: (0.2-0.01) / (0.5-0.25)
            ("0.76x", ">= 0.80x", "no"),
            ("1.02x", "<= 1.10x (keep)", "yes"),        # parceldump against cp
            ("1.00x", "<= 1.10x (constant)", "yes"),    # peak RSS twice the file against the file
            ("1.20x", "<= 1.10x (constant)", "no"),
            ("0.48x", "information", "-"),              # Wine on all: (0.1-0.01) / (0.4875-0.3)
            ("0.90x", "information", "-"),
            ("0.38", "information", "-"),               # own shape on all 4: 3.6 / 9.6 GB/s
            ("1.10", "information", "-"),
            ("1.25x", "information", "-"),              # peeler against cp on all 4: 0.1 / 0.08
            ("1.25x", "information", "-"),
        ])
        self.assertEqual(rows[0][0], "RTF filter in-process, 1 thread, share of stop-byte pass")
        self.assertEqual(rows[5][0], "peeler RTF processor time, all 4 processors against 1")
        self.assertEqual(rows[13][0], "32-bit Windows RTF under Wine, all 4 processors, against Linux")
        self.assertEqual(rows[15][0], "RTF filter in-process, own shape on all 4 processors, share of stop-byte pass")
        self.assertEqual(rows[17][0], "peeler RTF on all 4 processors, time against cp")

    def test_one_processor_leaves_the_two_processor_rows_unmeasured(self):
        m = measured(pair=False)
        m["processors"] = [4]
        rows = {r[0]: r for r in figures.build_rows(m)}
        for measure in ["peeler RTF on 2 processors, time against cp",
                        "peeler HTML processor time, 2 processors against 1"]:
            with self.subTest(measure=measure):
                self.assertEqual(rows[measure][1:], ("n/a", "<= 1.10x", "n/a"))
        self.assertEqual(rows["peeler RTF processor time, all 1 processor against 1"][1], "1.40x")

    def test_a_file_quicker_than_the_start_up_leaves_the_wine_rows_unmeasured(self):
        m = measured()
        m["kinds"]["RTF"]["times"]["wine@one"]["wall"] = 0.200   # less than its tiny run's 0.250
        rows = {r[0]: r for r in figures.build_rows(m)}
        self.assertEqual(rows["32-bit Windows RTF under Wine, 1 processor, against Linux"][1:],
                         ("n/a", ">= 0.80x", "n/a"))
        self.assertEqual(rows["32-bit Windows HTML under Wine, 1 processor, against Linux"][1], "0.76x")

    def test_render_lines_up_four_columns(self):
        lines = figures.render([("a long measure", "0.19", ">= 0.35", "no"),
                                ("short", "1.10x", "information", "-")]).split("\n")
        self.assertEqual(lines, [
            "measure         value  target       holds",
            "a long measure   0.19  >= 0.35      no",
            "short           1.10x  information  -",
        ])


class Parsing(unittest.TestCase):
    def test_processor_lists(self):
        cases = [("12", [12]), ("0,1", [0, 1]), ("8-11,14", [8, 9, 10, 11, 14]), ("3,3,2", [3, 2]),
                 (" 1 , 2 ", [1, 2])]
        for text, cpus in cases:
            with self.subTest(text=text):
                self.assertEqual(figures.parse_processors(text), cpus)
        for text in ["", "a", "3-1", "1,,2", "1-", "-1", "0x1"]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                figures.parse_processors(text)

    def test_scan_limit_line(self):
        line = "63154432 bytes, 2210000 stops, pass 9634 MB/s, memcpy 15211 MB/s (avx2)\n"
        self.assertEqual(figures.parse_scan_limit(line), (9634e6, "avx2"))
        with self.assertRaises(ValueError):
            figures.parse_scan_limit("usage: scan_limit FILE STOPS\n")

    def test_rate_program_line(self):
        line = "1466.4 MB/s (7834096 bytes, 4465708 of text, best of 9)\n"
        self.assertEqual(figures.parse_rate_line(line), 1466.4e6)
        self.assertEqual(figures.parse_rate_line("2049 MB/s (1 bytes, 0 of text, best of 1)\n"), 2049e6)
        for text in ["usage: rtf_rate FILE [RUNS]\n", "", "rtf_rate: cannot read x\n"]:
            with self.subTest(text=text), self.assertRaises(ValueError):
                figures.parse_rate_line(text)

    def test_bench_rate_is_the_best_iteration(self):
        def entry(name, kind, rate):
            return {"name": name, "run_name": "BM_RtfConvert/real_time", "run_type": kind,
                    "bytes_per_second": rate}
        text = json.dumps({"benchmarks": [
            entry("BM_RtfConvert/real_time", "iteration", 1.7e9),
            entry("BM_RtfConvert/real_time", "iteration", 1.9e9),
            entry("BM_RtfConvert/real_time_mean", "aggregate", 5e9),   # aggregates are not runs
        ]})
        self.assertEqual(figures.parse_bench_rate(text, "BM_RtfConvert"), 1.9e9)
        with self.assertRaises(ValueError):
            figures.parse_bench_rate(text, "BM_RtfConvertOneThread")
        with self.assertRaises(ValueError):
            figures.parse_bench_rate(json.dumps({"benchmarks": []}), "BM_RtfConvert")

    def test_kind_of_a_file(self):
        for name, kind in [("a.rtf", "RTF"), ("B.RTF", "RTF"), ("x/page.html", "HTML"), ("p.HTM", "HTML")]:
            with self.subTest(name=name):
                self.assertEqual(figures.kind_of(name), kind)
        for name in ["notes.txt", "rtf", "page.html.gz"]:
            with self.subTest(name=name), self.assertRaises(ValueError):
                figures.kind_of(name)


class Refusals(unittest.TestCase):
    """Arguments that are refused with exit status 2 and a message before
    anything is built or measured."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.text = os.path.join(self.dir.name, "notes.txt")
        with open(self.text, "w") as f:
            f.write("text\n")

    def check(self, argv, message):
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(message, done.stderr)

    def test_figures_measure(self):
        base = [sys.executable, SCRIPT, "measure", self.dir.name, "--linux", "x", "--windows", "y",
                "--scan-limit", "z"]
        outside = max(os.sched_getaffinity(0)) + 1
        cases = [
            (["--cpus", str(outside)], "are not among"),
            (["--cpus", "2-1"], "not a processor list"),
            (["--file", self.text], "neither .rtf nor"),
            (["--file", os.path.join(self.dir.name, "missing.rtf")], "no such file"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                self.check(base + extra, message)

    def test_run_sh(self):
        outside = max(os.sched_getaffinity(0)) + 1
        cases = [
            (["--bogus"], "usage: bench/run.sh"),
            (["--runs"], "usage: bench/run.sh"),
            (["--runs", "0"], "--runs takes a count"),
            (["--runs=seven"], "--runs takes a count"),
            (["--file", os.path.join(self.dir.name, "missing.rtf")], "no such file"),
            (["--cpus", str(outside)], "cannot run on processors"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                self.check(["bash", RUN] + extra, message)


if __name__ == "__main__":
    unittest.main()
