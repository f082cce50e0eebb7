#!/usr/bin/env python3
"""Inputs and figures of bench/run.sh.

  figures.py inputs DIR           writes the bench inputs into DIR (once; kept)
  figures.py measure DIR ...      prints every figure, each a ratio of this run

Every input is made deterministically from real text that the machine holds:
the Node.js API manual that Debian's nodejs package ships (its Markdown
sources turned into RTF by pandoc, its one-page HTML as it is) and the
crashwrite packets of the repository, filled with paragraphs of the same
manual. Without the manual, Debian's licence texts and the HTML test
fixtures stand in.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

NODE_DOCS = "/usr/share/doc/nodejs/api"
LICENCES = "/usr/share/common-licenses"
RTF_TEXT_BYTES = 5_900_000  # Markdown that pandoc turns into about 8 MB of RTF
HTML_BYTES = 8 << 20
PACKET_BYTES = 200_000_000
COPIES = 8
DD = ["dd", "bs=64K", "status=none"]

RTF = "manual.rtf"
HTML = "manual.html"
RTF8 = "manual-x8.rtf"
HTML8 = "manual-x8.html"
PACKET = "messages.pkt"


def real_text():
    """The Markdown of the Node.js manual in name order, else the licence texts."""
    names = []
    if os.path.isdir(NODE_DOCS):
        names = [os.path.join(NODE_DOCS, n) for n in sorted(os.listdir(NODE_DOCS)) if n.endswith(".md")]
    if not names:
        names = [os.path.join(LICENCES, n) for n in sorted(os.listdir(LICENCES))]
        names = [n for n in names if os.path.isfile(n) and not os.path.islink(n)]
    return [open(n, "rb").read() for n in names]


def write_atomically(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def make_rtf(path):
    files = real_text()
    text, i = [], 0
    while sum(map(len, text)) < RTF_TEXT_BYTES:
        text.append(files[i % len(files)])
        i += 1
    rtf = subprocess.run(["pandoc", "-f", "gfm", "-t", "rtf", "-s"], input=b"".join(text),
                         stdout=subprocess.PIPE, check=True).stdout
    write_atomically(path, rtf)


def make_html(path, source_dir):
    page = os.path.join(NODE_DOCS, "all.html")
    if os.path.isfile(page):
        shutil.copyfile(page, path + ".part")
        os.replace(path + ".part", path)
        return
    unit = (open(os.path.join(source_dir, "filters/html/testdata/expat_reference.html"), "rb").read() +
            open(os.path.join(source_dir, "samples/tagsieve-zlib-usage.htm"), "rb").read())
    data = b""
    while len(data) < HTML_BYTES:
        data += unit
    write_atomically(path, data)


def make_copies(path, source):
    data = open(source, "rb").read()
    write_atomically(path, data * COPIES)


def packed_messages(packet):
    """(fixed part, date, to, from, subject, text) of every message of a packet."""
    at, messages = 58, []
    while at + 14 <= len(packet) and packet[at:at + 2] != b"\0\0":
        fixed = packet[at:at + 14]
        at += 14
        fields = []
        for _ in range(5):
            end = packet.index(b"\0", at)
            fields.append(packet[at:end])
            at = end + 1
        messages.append((fixed, *fields))
    return messages


def make_packet(path, source_dir):
    """The repository's crashwrite messages again and again, each with its own
    header, kludges, tear line and origin, and a body of paragraphs of real
    text: some as the editor wrapped them, some as one long line for the
    reader to wrap."""
    folder = os.path.join(source_dir, "fidonet/parceldump/testdata")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".pkt"))
    packets = [open(os.path.join(folder, n), "rb").read() for n in names]
    templates = [m for p in packets for m in packed_messages(p)]
    paragraphs = []
    for text in real_text():
        for p in re.split(rb"\n[ \t]*\n", text):
            if p.strip():
                paragraphs.append(p.strip(b"\n").split(b"\n"))
    out = [packets[0][:58]]
    size, i, cursor = 58, 0, 0
    while size < PACKET_BYTES:
        fixed, date, to, sender, subject, text = templates[i % len(templates)]
        lines = text.split(b"\r")
        head = 0
        while head < len(lines) and (lines[head].startswith(b"AREA:") or lines[head].startswith(b"\x01")):
            head += 1
        tail = next((k for k in range(head, len(lines)) if lines[k].startswith(b"---")), len(lines))
        body = []
        for j in range(1 + (i * 7) % 9):
            para = paragraphs[cursor % len(paragraphs)]
            cursor += 1
            body.append(b" ".join(para) if (i + j) % 3 == 0 else b"\r".join(para))
        before = lines[:tail] if lines[tail - 1:tail] == [b""] else lines[:tail] + [b""]
        text = b"\r".join(before + [b"\r\r".join(body), b""] + lines[tail:])
        message = fixed + b"\0".join([date, to, sender, subject, text]) + b"\0"
        out.append(message)
        size += len(message)
        i += 1
    out.append(b"\0\0")
    write_atomically(path, b"".join(out))


def inputs(args):
    d = args.dir
    os.makedirs(d, exist_ok=True)
    made = [(RTF, lambda p: make_rtf(p)),
            (HTML, lambda p: make_html(p, args.source)),
            (RTF8, lambda p: make_copies(p, os.path.join(d, RTF))),
            (HTML8, lambda p: make_copies(p, os.path.join(d, HTML))),
            (PACKET, lambda p: make_packet(p, args.source))]
    for name, make in made:
        path = os.path.join(d, name)
        if not os.path.isfile(path):
            print(f"making {path}", flush=True)
            make(path)
    with open(os.path.join(d, "tiny.txt"), "wb") as f:
        f.write(b"a tiny file that every program copies at once\r\n")


# ---------------------------------------------------------------------------
# Measuring


def median(values):
    return statistics.median(values)


def bench_rate(exe, name, path, runs):
    """Best bytes_per_second of `runs` repetitions of one Google Benchmark over
    a file: taken as scan_limit's figure is, the best of several passes."""
    out = subprocess.run([exe, f"--input={path}", f"--benchmark_filter=^{name}(/real_time)?$",
                          f"--benchmark_repetitions={runs}", "--benchmark_format=json"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    rates = [b["bytes_per_second"] for b in json.loads(out)["benchmarks"]
             if b.get("run_type") == "iteration"]
    if not rates:
        raise RuntimeError(f"{exe}: no runs of {name}")
    return max(rates)


def scan_rate(exe, path, specials, runs):
    """Best of scan_limit's pass rates over a file, in bytes per second (each
    run is itself the best of ten passes)."""
    rates = []
    for _ in range(runs):
        out = subprocess.run([exe, path, specials], stdout=subprocess.PIPE, check=True, text=True).stdout
        rates.append(float(re.search(r"pass (\d+) MB/s", out).group(1)) * 1e6)
    return max(rates)


PAUSE = 0.3  # seconds before each timed process


class Timer:
    """Wall times of whole processes, run in the inputs folder. The runs of the
    commands of one figure alternate, so that each meets the machine in the
    same state, and their medians are compared."""

    def __init__(self, folder):
        self.folder = folder

    def once(self, argv, remove, env, stdout_to):
        for name in remove:
            try:
                os.remove(os.path.join(self.folder, name))
            except FileNotFoundError:
                pass
        with open(os.path.join(self.folder, stdout_to or os.devnull), "wb") as out:
            start = time.perf_counter()
            subprocess.run(argv, cwd=self.folder, stdout=out, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, env=env, check=True)
            return time.perf_counter() - start

    def medians(self, commands, runs):
        """commands: name -> (argv, files to remove before each run, environment,
        file for standard output or None)."""
        times = {name: [] for name in commands}
        for command in commands.values():  # one run each to warm up
            self.once(*command)
        for _ in range(runs):
            for name, command in commands.items():
                # A pause before each run, so that what a process leaves
                # behind (a Wine server still tearing down the last one, a
                # file's pages still being written back) does not land on
                # the next one's time.
                time.sleep(PAUSE)
                times[name].append(self.once(*command))
        return {name: median(t) for name, t in times.items()}


def settle_wine(timer, peeler_exe, env, most=60):
    """Runs the tiny pass-through under Wine until its time has settled. A
    Wine server that has just started brings up its services, which for ten
    seconds or so slow every process it starts by tens of milliseconds, more
    than a conversion's own time; the start-up taken off the Wine rows must
    be the settled one."""
    times = []
    for _ in range(most):
        times.append(timer.once(["wine", peeler_exe, "tiny.txt", "out/tiny-windows"],
                                ["out/tiny-windows"], env, None))
        last = times[-5:]
        if len(times) >= 8 and max(last) <= 1.15 * min(last):
            break
        time.sleep(0.2)
    return times


def same_file(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(1 << 20), y.read(1 << 20)
            if p != q:
                return False
            if not p:
                return True


def measure(args):
    d = os.path.abspath(args.dir)
    runs = args.runs
    linux, windows = os.path.abspath(args.linux), os.path.abspath(args.windows)
    peeler = os.path.join(linux, "bin/peeler")
    parceldump = os.path.join(linux, "bin/parceldump")
    peeler_exe = os.path.join(windows, "bin/peeler.exe")
    rows, notes = [], []

    def mb(n):
        return os.path.getsize(os.path.join(d, n)) / 1e6

    # In-process filters against the stop-byte pass over the same file: as
    # they convert (past a megabyte on several threads), and on the calling
    # thread alone.
    for label, exe, bench, name, specials in [
            ("RTF", "rtf_bench", "BM_RtfConvert", RTF, "\\{}"),
            ("HTML", "html_bench", "BM_TagsieveConversion", HTML, "<&")]:
        path = os.path.join(d, name)
        one = "BM_RtfConvertOneThread" if label == "RTF" else "BM_TagsieveOneThread"
        rate = bench_rate(os.path.join(linux, "bench", exe), bench, path, runs)
        alone = bench_rate(os.path.join(linux, "bench", exe), one, path, runs)
        limit = scan_rate(args.scan_limit, path, specials, runs)
        rows.append((f"{label} filter in-process, share of scan_limit ({mb(name):.1f} MB)",
                     f"{rate / limit:.2f}", ">= 0.30"))
        rows.append((f"  the same on one thread",
                     f"{alone / limit:.2f}", ""))
        notes.append(f"{label}: {exe} {rate / 1e6:.0f} MB/s, on one thread {alone / 1e6:.0f} MB/s, "
                     f"scan_limit {limit / 1e6:.0f} MB/s")

    # Whole processes: peeler of both builds on the eight copies, cp of the
    # same file, and a tiny pass-through that stands for each side's start-up.
    wine_env = dict(os.environ, WINEPREFIX=os.path.join(windows, "wineprefix"), WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p60"], env=wine_env, check=False)
    timer = Timer(d)
    settled = settle_wine(timer, peeler_exe, wine_env)
    notes.append(f"Wine's start-up settled after {len(settled)} runs of the tiny pass-through "
                 f"(first {settled[0] * 1e3:.0f} ms, last {settled[-1] * 1e3:.0f} ms)")
    wine_rows = []
    agree = True
    for label, name, out in [("RTF", RTF8, "out-rtf"), ("HTML", HTML8, "out-html")]:
        lin = f"out/{out}-linux.txt"
        win = f"out/{out}-windows.txt"
        t = timer.medians({
            "cp": (["cp", name, "out/copy"], ["out/copy"], None, None),
            "dd": (DD + [f"if={name}", "of=out/copy"], ["out/copy"], None, None),
            "linux": ([peeler, name, lin], [lin], None, None),
            "linux-tiny": ([peeler, "tiny.txt", "out/tiny-linux"], ["out/tiny-linux"], None, None),
            "wine": (["wine", peeler_exe, name, win], [win], wine_env, None),
            "wine-tiny": (["wine", peeler_exe, "tiny.txt", "out/tiny-windows"], ["out/tiny-windows"],
                          wine_env, None),
        }, runs)
        rows.append((f"peeler on {COPIES} copies of the {label} ({mb(name):.0f} MB), time against cp",
                     f"{t['linux'] / t['cp']:.2f}x", "<= 1.3x"))
        notes.append(f"{label} x{COPIES}: peeler {t['linux'] * 1e3:.1f} ms, cp {t['cp'] * 1e3:.1f} ms, "
                     f"dd {t['dd'] * 1e3:.1f} ms")
        linux_work = t["linux"] - t["linux-tiny"]
        wine_work = t["wine"] - t["wine-tiny"]
        target = ">= 0.6x" + (" (keep)" if label == "HTML" else "")
        wine_rows.append((f"32-bit Windows under Wine against Linux, {label} ({mb(name):.0f} MB)",
                          f"{linux_work / wine_work:.2f}x", target))
        notes.append(f"{label} x{COPIES}: Wine {t['wine'] * 1e3:.1f} ms less start-up "
                     f"{t['wine-tiny'] * 1e3:.1f} ms, Linux {t['linux'] * 1e3:.1f} ms less start-up "
                     f"{t['linux-tiny'] * 1e3:.1f} ms")
        agree = agree and same_file(os.path.join(d, lin), os.path.join(d, win))
    rows += wine_rows

    # parceldump to a file against cp of the packet.
    t = timer.medians({
        "cp": (["cp", PACKET, "out/copy"], ["out/copy"], None, None),
        "dd": (DD + [f"if={PACKET}", "of=out/copy"], ["out/copy"], None, None),
        "parceldump": ([parceldump, PACKET], ["out/packet-linux.txt"], None, "out/packet-linux.txt"),
    }, runs)
    rows.append((f"parceldump on the packet ({mb(PACKET):.0f} MB) to a file, time against cp",
                 f"{t['parceldump'] / t['cp']:.2f}x", "<= 1.5x"))
    notes.append(f"packet: parceldump {t['parceldump'] * 1e3:.1f} ms, cp {t['cp'] * 1e3:.1f} ms, "
                 f"dd {t['dd'] * 1e3:.1f} ms")
    rate = bench_rate(os.path.join(linux, "bench/fidonet_bench"), "BM_ParceldumpPacket",
                      os.path.join(d, PACKET), runs)
    notes.append(f"packet: fidonet_bench BM_ParceldumpPacket {rate / 1e6:.0f} MB/s (in-process, to /dev/null)")
    for n in ["out/copy"]:
        os.remove(os.path.join(d, n))

    width = max(len(r[0]) for r in rows)
    print(f"{'figure':<{width}}  {'value':>7}  target")
    for figure, value, target in rows:
        print(f"{figure:<{width}}  {value:>7}  {target}")
    print()
    print(f"in-process rates: best of {runs} runs on both sides; process times: medians of {runs} runs; "
          f"inputs in {d}")
    print("dd copies the same file in 64 KiB reads and writes: about the least a program that reads\n"
          "and writes the bytes itself takes (cp copies inside the kernel where it can)")
    for n in notes:
        print("  " + n)
    print("  texts of the Windows build " + ("equal" if agree else "DIFFER FROM") + " the Linux build's")
    # As the filters count them: the processors this process may run on.
    processors = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    workers = min(processors - 1, 4)
    print(f"  the filters go on past a megabyte with {workers} worker threads besides the calling one "
          f"({processors} processors here)")
    return 0 if agree else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("inputs")
    p.add_argument("dir")
    p.add_argument("--source", required=True)
    p = sub.add_parser("measure")
    p.add_argument("dir")
    p.add_argument("--linux", required=True)
    p.add_argument("--windows", required=True)
    p.add_argument("--scan-limit", required=True)
    p.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    if args.command == "inputs":
        inputs(args)
        return 0
    os.makedirs(os.path.join(args.dir, "out"), exist_ok=True)
    return measure(args)


if __name__ == "__main__":
    sys.exit(main())
