#!/usr/bin/env python3
"""The tables of scripts/fuzz-coverage.sh: line and branch coverage per
product file from llvm-cov's summary export, then the files the fuzzers are
aimed at (fuzz/targets.txt) with their branch coverage, and those under the
branch goal.
    fuzz_coverage_table.py SUMMARY_JSON ROOT TARGETS_TXT"""
import json
import sys

GOAL = 90.0  # branch coverage every fuzzed file should reach, in percent


def read_targets(text):
    """{fuzzer: [file, ...]} from the lines of targets.txt: "name: file ...";
    blank lines and lines starting with '#' are skipped. A line without a
    colon or without a name is an error (ValueError, with its number)."""
    targets = {}
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, colon, files = line.partition(":")
        name = name.strip()
        if not colon or not name or " " in name:
            raise ValueError("targets.txt line %d: expected 'fuzzer: file ...'" % number)
        targets.setdefault(name, []).extend(files.split())
    return targets


def pct(part):
    return "  -  " if part["count"] == 0 else "%5.1f" % (100.0 * part["covered"] / part["count"])


def row(name, summary):
    lines, branches = summary["lines"], summary["branches"]
    return "%-52s %5s %8s %5s %8s" % (name, pct(lines), "%d/%d" % (lines["covered"], lines["count"]),
                                      pct(branches), "%d/%d" % (branches["covered"], branches["count"]))


def fuzzed_report(files, targets):
    """The lines after the table: each fuzzed file with its branch coverage
    and its fuzzers, then the count of those under the goal and their names,
    one a line.
    files maps a product file's path to its summary; a fuzzed file the
    report does not hold (not built, or no fuzzer ran) counts as 0 of 0."""
    by_file = {}
    for fuzzer, paths in targets.items():
        for path in paths:
            by_file.setdefault(path, []).append(fuzzer)
    out = ["", "%-52s %14s  %s" % ("fuzzed file", "branches %", "fuzzers")]
    under = []
    for path in sorted(by_file):
        summary = files.get(path)
        branches = summary["branches"] if summary else {"covered": 0, "count": 0}
        shown = pct(branches) if summary else "  ?  "
        out.append("%-52s %5s %8s  %s" % (path, shown, "%d/%d" % (branches["covered"], branches["count"]),
                                          " ".join(sorted(by_file[path]))))
        if summary is None or (branches["count"] > 0 and
                               100.0 * branches["covered"] / branches["count"] < GOAL):
            under.append(path)
    out.append("fuzzed files under %d%% branches: %d" % (GOAL, len(under)))
    out.extend("  " + path for path in under)
    return out


def main(argv):
    data = json.load(open(argv[1]))["data"][0]
    root = argv[2]
    with open(argv[3]) as f:
        targets = read_targets(f.read())
    files = {f["filename"].replace(root, "", 1): f["summary"] for f in data["files"]}
    print("%-52s %14s %14s" % ("file", "lines %", "branches %"))
    for name in sorted(files):
        print(row(name, files[name]))
    print(row("total", data["totals"]))
    print("\n".join(fuzzed_report(files, targets)))


if __name__ == "__main__":
    main(sys.argv)
