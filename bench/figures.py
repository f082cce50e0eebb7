#!/usr/bin/env python3
"""Inputs and figures of bench/run.sh.

  figures.py inputs DIR           writes the bench inputs into DIR (once; kept)
  figures.py measure DIR ...      prints every figure, each a ratio of this run,
                                  with its target and whether it holds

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
# Rows: what each figure is, its target, and whether it holds. Pure functions
# of the measured numbers, so that bench/figures_test.py can check them on
# canned ones.

# The filters' stop bytes, as scan_limit takes them, and their benchmarks.
KINDS = {
    "RTF": {"stops": "\\{}", "bench": "rtf_bench", "convert": "BM_RtfConvert", "rate": "rtf_rate"},
    "HTML": {"stops": "<&", "bench": "html_bench", "convert": "BM_TagsieveConversion", "rate": "html_rate"},
}
ONE_THREAD_TARGET = {"RTF": ">= 0.35", "HTML": ">= 0.55"}
AGAINST_CP = "<= 1.10x"
PROCESSOR_TIME = "<= 1.10x"
WINE_ONE = ">= 0.80x"
PARCELDUMP = "<= 1.10x (keep)"
MEMORY = "<= 1.10x (constant)"
INFORMATION = "information"


def parse_target(text):
    """('>=' or '<=', bound) of a target such as '>= 0.35' or '<= 1.10x (keep)';
    None for a row that is information only."""
    m = re.match(r"\s*(>=|<=)\s*([0-9.]+)x?\b", text)
    return (m.group(1), float(m.group(2))) if m else None


def judge(value, target):
    """'yes' or 'no' for a measured value against its target; '-' for a row
    that has no target, 'n/a' for one that could not be measured."""
    bound = parse_target(target)
    if bound is None:
        return "-"
    if value is None:
        return "n/a"
    op, limit = bound
    # The value as the row prints it is what is judged: 1.104x prints, and
    # holds, as 1.10x.
    value = round(value, 2)
    return "yes" if (value >= limit if op == ">=" else value <= limit) else "no"


def ratio(a, b):
    """a / b, or None when either is missing or b is not positive."""
    if a is None or b is None or b <= 0:
        return None
    return a / b


def row(measure, value, target, times=True):
    text = "n/a" if value is None else (f"{value:.2f}x" if times else f"{value:.2f}")
    return (measure, text, target, judge(value, target))


def build_rows(m):
    """Every row from the measured figures m (see measure() for its keys):
    a list of (measure, value, target, holds)."""
    rows = []
    kinds = m["kinds"]
    for k, f in kinds.items():
        rows.append(row(f"{k} filter in-process, 1 thread, share of stop-byte pass",
                        ratio(f.get("one_thread"), f.get("limit")), ONE_THREAD_TARGET[k], times=False))
    t = lambda f, name, what: f["times"].get(name, {}).get(what)  # noqa: E731
    for k, f in kinds.items():
        rows.append(row(f"peeler {k} on 2 processors, time against cp",
                        ratio(t(f, "peeler@pair", "wall"), t(f, "cp@pair", "wall")), AGAINST_CP))
    n = len(m["processors"])
    for k, f in kinds.items():
        one = t(f, "peeler@one", "cpu")
        rows.append(row(f"peeler {k} processor time, 2 processors against 1",
                        ratio(t(f, "peeler@pair", "cpu"), one), PROCESSOR_TIME))
        rows.append(row(f"peeler {k} processor time, all {n} processor{'s' if n != 1 else ''} against 1",
                        ratio(t(f, "peeler@all", "cpu"), one), PROCESSOR_TIME))

    def work(f, program, tiny, where):
        a, b = t(f, f"{program}@{where}", "wall"), t(f, f"{tiny}@{where}", "wall")
        return None if a is None or b is None else a - b

    for k, f in kinds.items():
        rows.append(row(f"32-bit Windows {k} under Wine, 1 processor, against Linux",
                        ratio(work(f, "peeler", "tiny", "one"), work(f, "wine", "winetiny", "one")),
                        WINE_ONE))
    p = m["packet"]
    rows.append(row("parceldump on the packet, time against cp", ratio(p.get("parceldump"), p.get("cp")),
                    PARCELDUMP))
    for k, f in kinds.items():
        rss = f.get("rss", {})
        rows.append(row(f"peeler {k} peak memory, file twice as big against file",
                        ratio(rss.get("double"), rss.get("file")), MEMORY))
    plural = f"{n} processor{'s' if n != 1 else ''}"
    for k, f in kinds.items():
        rows.append(row(f"32-bit Windows {k} under Wine, all {plural}, against Linux",
                        ratio(work(f, "peeler", "tiny", "all"), work(f, "wine", "winetiny", "all")),
                        INFORMATION))
    # The rows of the rounds before, on every processor.
    for k, f in kinds.items():
        rows.append(row(f"{k} filter in-process, own shape on all {plural}, share of stop-byte pass",
                        ratio(f.get("threaded"), f.get("limit")), INFORMATION, times=False))
    for k, f in kinds.items():
        rows.append(row(f"peeler {k} on all {plural}, time against cp",
                        ratio(t(f, "peeler@all", "wall"), t(f, "cp@all", "wall")), INFORMATION))
    return rows


def render(rows):
    """The rows as a table of four columns."""
    head = ("measure", "value", "target", "holds")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
    lines = []
    for r in [head] + rows:
        lines.append(f"{r[0]:<{widths[0]}}  {r[1]:>{widths[1]}}  {r[2]:<{widths[2]}}  {r[3]}".rstrip())
    return "\n".join(lines)


def parse_processors(text):
    """The processors of a list such as '0,1' or '8-11,14', in order, each once;
    ValueError for anything else."""
    out = []
    for part in text.split(","):
        m = re.fullmatch(r"\s*(\d+)(?:-(\d+))?\s*", part)
        if not m:
            raise ValueError(f"not a processor list: {text!r}")
        low, high = int(m.group(1)), int(m.group(2) or m.group(1))
        if high < low:
            raise ValueError(f"not a processor list: {text!r}")
        out += [c for c in range(low, high + 1) if c not in out]
    return out


def parse_scan_limit(text):
    """(pass rate in bytes per second, instruction set) from scan_limit's line."""
    m = re.search(r"pass (\d+) MB/s, memcpy \d+ MB/s \((\w+)\)", text)
    if not m:
        raise ValueError(f"not a scan_limit line: {text!r}")
    return float(m.group(1)) * 1e6, m.group(2)


def parse_bench_rate(text, name):
    """Best bytes_per_second of the iterations of benchmark `name` in Google
    Benchmark's JSON output."""
    rates = [b["bytes_per_second"] for b in json.loads(text)["benchmarks"]
             if b.get("run_type") == "iteration" and b.get("run_name", b["name"]) in (name, name + "/real_time")]
    if not rates:
        raise ValueError(f"no runs of {name}")
    return max(rates)


def parse_rate_line(text):
    """Bytes per second from the line of rtf_rate or html_rate."""
    m = re.search(r"^(\d+(?:\.\d+)?) MB/s \(", text, re.M)
    if not m:
        raise ValueError(f"not a rate line: {text!r}")
    return float(m.group(1)) * 1e6


def kind_of(path):
    """'RTF' or 'HTML' by a file's name; ValueError for another."""
    ext = os.path.splitext(path)[1].lower()
    if ext == ".rtf":
        return "RTF"
    if ext in (".htm", ".html"):
        return "HTML"
    raise ValueError(f"{path}: neither .rtf nor .htm/.html")


# ---------------------------------------------------------------------------
# Measuring


def median(values):
    return statistics.median(values)


def pinned(cpus):
    """A preexec_fn that keeps a child on the given processors."""
    return lambda: os.sched_setaffinity(0, cpus)


def bench_rate(exe, name, path, runs, cpus, extra=()):
    """Best bytes_per_second of `runs` repetitions of one Google Benchmark over
    a file: taken as scan_limit's figure is, the best of several passes."""
    out = subprocess.run([exe, f"--input={path}", f"--benchmark_filter=^{name}(/real_time)?$",
                          f"--benchmark_repetitions={runs}", "--benchmark_format=json", *extra],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True,
                         preexec_fn=pinned(cpus)).stdout
    return parse_bench_rate(out, name)


def program_rate(argv, path, runs, cpus, env=None):
    """The rate that rtf_rate or html_rate (argv, either build's) prints for a
    file: the best of `runs` conversions on one thread, timed inside the
    program, so that no start-up counts."""
    out = subprocess.run([*argv, path, str(runs)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=True, env=env, text=True, preexec_fn=pinned(cpus)).stdout
    return parse_rate_line(out)


def scan_rate(exe, path, specials, runs, cpus):
    """Best of scan_limit's pass rates over a file, in bytes per second (each
    run is itself the best of ten passes), and its instruction set."""
    rates = []
    for _ in range(runs):
        out = subprocess.run([exe, path, specials], stdout=subprocess.PIPE, check=True, text=True,
                             preexec_fn=pinned(cpus)).stdout
        rates.append(parse_scan_limit(out))
    return max(rates)


PAUSE = 0.3  # seconds before each timed process


class Timer:
    """Whole processes, run in the inputs folder, each on its processors: wall
    time, processor time (user + system) and peak resident memory, from the
    child's own resource use. The runs of the commands of one figure
    alternate, so that each meets the machine in the same state, and their
    medians are compared."""

    def __init__(self, folder):
        self.folder = folder

    def once(self, argv, remove, env, stdout_to, cpus):
        for name in remove:
            try:
                os.remove(os.path.join(self.folder, name))
            except FileNotFoundError:
                pass
        with open(os.path.join(self.folder, stdout_to or os.devnull), "wb") as out:
            start = time.perf_counter()
            child = subprocess.Popen(argv, cwd=self.folder, stdout=out, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, env=env, preexec_fn=pinned(cpus))
            _, status, use = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise subprocess.CalledProcessError(child.returncode, argv)
        return {"wall": wall, "cpu": use.ru_utime + use.ru_stime, "rss": use.ru_maxrss * 1024}

    def medians(self, commands, runs):
        """commands: name -> (argv, files to remove before each run, environment,
        file for standard output or None, processors). Returns name -> the
        median of each of wall, cpu and rss."""
        taken = {name: [] for name in commands}
        for command in commands.values():  # one run each to warm up
            self.once(*command)
        for _ in range(runs):
            for name, command in commands.items():
                # A pause before each run, so that what a process leaves
                # behind (a Wine server still tearing down the last one, a
                # file's pages still being written back) does not land on
                # the next one's time.
                time.sleep(PAUSE)
                taken[name].append(self.once(*command))
        return {name: {what: median(r[what] for r in t) for what in ("wall", "cpu", "rss")}
                for name, t in taken.items()}


def settle_wine(timer, peeler_exe, env, cpus, most=60):
    """Runs the tiny pass-through under Wine until its time has settled. A
    Wine server that has just started brings up its services, which for ten
    seconds or so slow every process it starts by tens of milliseconds, more
    than a conversion's own time; the start-up taken off the Wine rows must
    be the settled one."""
    times = []
    for _ in range(most):
        times.append(timer.once(["wine", peeler_exe, "tiny.txt", "out/tiny-windows"],
                                ["out/tiny-windows"], env, None, cpus)["wall"])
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


def double(source, path):
    """The file twice over, for the memory rows."""
    with open(source, "rb") as f:
        data = f.read()
    write_atomically(path, data + data)


def measure(args):
    d = os.path.abspath(args.dir)
    runs = args.runs
    linux, windows = os.path.abspath(args.linux), os.path.abspath(args.windows)
    peeler = os.path.join(linux, "bin/peeler")
    parceldump = os.path.join(linux, "bin/parceldump")
    peeler_exe = os.path.join(windows, "bin/peeler.exe")

    allowed = sorted(os.sched_getaffinity(0))
    cpus = parse_processors(args.cpus) if args.cpus else allowed
    outside = [c for c in cpus if c not in allowed]
    if outside:
        raise ValueError(f"processors {outside} are not among this process's {allowed}")
    one, pair, every = {cpus[0]}, (set(cpus[:2]) if len(cpus) >= 2 else None), set(cpus)

    # The files of each kind: in-process on the single manual, whole
    # processes on its eight copies, unless --file names one for both.
    files = {"RTF": (RTF, RTF8), "HTML": (HTML, HTML8)}
    for path in args.file or []:
        path = os.path.abspath(path)
        if not os.path.isfile(path):
            raise ValueError(f"{path}: no such file")
        files[kind_of(path)] = (path, path)

    def mb(n):
        return os.path.getsize(os.path.join(d, n)) / 1e6

    m = {"processors": cpus, "kinds": {}, "packet": {}}
    notes = []
    wine_env = dict(os.environ, WINEPREFIX=os.path.join(windows, "wineprefix"), WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wineserver", "-p60"], env=wine_env, check=False, preexec_fn=pinned(every))
    timer = Timer(d)
    settled = settle_wine(timer, peeler_exe, wine_env, one)
    notes.append(f"Wine's start-up settled after {len(settled)} runs of the tiny pass-through "
                 f"(first {settled[0] * 1e3:.0f} ms, last {settled[-1] * 1e3:.0f} ms)")
    limits = []
    agree = True
    for k, (small, large) in files.items():
        kind_setup = KINDS[k]
        f = {}
        # In-process on one processor: the filter with --threads=0 (the
        # one-thread block pump) against the stop-byte pass over the same
        # file.
        path = os.path.join(d, small)
        f["one_thread"] = bench_rate(os.path.join(linux, "bench", kind_setup["bench"]), kind_setup["convert"], path,
                                     runs, one, ["--threads=0"])
        f["limit"], simd = scan_rate(args.scan_limit, path, kind_setup["stops"], runs, one)
        # The same with the filter's own shape on every processor: the
        # figure of the rounds before, kept as information.
        f["threaded"] = bench_rate(os.path.join(linux, "bench", kind_setup["bench"]), kind_setup["convert"], path,
                                   runs, every)
        # The filter's own one-thread work in both builds, timed in-process:
        # the 32-bit Windows build under Wine against the Linux build.
        lin_rate = program_rate([os.path.join(linux, "bench", kind_setup["rate"])], path, runs, one)
        win_rate = program_rate(["wine", os.path.join(windows, "bench", kind_setup["rate"] + ".exe")], path, runs,
                                one, wine_env)
        notes.append(f"{k} in-process, one thread, 32-bit Windows under Wine {win_rate / 1e6:.0f} MB/s against "
                     f"Linux {lin_rate / 1e6:.0f} MB/s ({win_rate / lin_rate:.2f}x; {kind_setup['rate']})")
        limits.append(f"{k} {f['limit'] / 1e6:.0f} MB/s")
        notes.append(f"{k} in-process ({mb(small):.1f} MB): one thread {f['one_thread'] / 1e6:.0f} MB/s, "
                     f"own shape on every processor {f['threaded'] / 1e6:.0f} MB/s, "
                     f"stop-byte pass {f['limit'] / 1e6:.0f} MB/s")

        # Whole processes on one processor, on two and on all of them: peeler
        # of both builds, cp of the same file, and a tiny pass-through that
        # stands for each side's start-up.
        lin, win = f"out/{k.lower()}-linux", f"out/{k.lower()}-windows"
        commands = {}
        for where, on in [("one", one), ("pair", pair), ("all", every)]:
            if on is None:
                continue
            commands[f"peeler@{where}"] = ([peeler, large, f"{lin}-{where}"], [f"{lin}-{where}"], None, None, on)
            if where == "pair":
                commands["cp@pair"] = (["cp", large, "out/copy"], ["out/copy"], None, None, on)
                commands["dd@pair"] = (DD + [f"if={large}", "of=out/copy"], ["out/copy"], None, None, on)
                continue
            if where == "all":
                commands["cp@all"] = (["cp", large, "out/copy"], ["out/copy"], None, None, on)
            commands[f"tiny@{where}"] = ([peeler, "tiny.txt", "out/tiny-linux"], ["out/tiny-linux"], None,
                                         None, on)
            commands[f"wine@{where}"] = (["wine", peeler_exe, large, f"{win}-{where}"], [f"{win}-{where}"],
                                         wine_env, None, on)
            commands[f"winetiny@{where}"] = (["wine", peeler_exe, "tiny.txt", "out/tiny-windows"],
                                             ["out/tiny-windows"], wine_env, None, on)
        f["times"] = timer.medians(commands, runs)
        tt = f["times"]
        notes.append(f"{k} x{COPIES if large in (RTF8, HTML8) else 1} ({mb(large):.1f} MB), ms: " + ", ".join(
            f"{name} {v['wall'] * 1e3:.0f}" + (f" (cpu {v['cpu'] * 1e3:.0f})" if name.startswith("peeler") else "")
            for name, v in tt.items()))
        outputs = [os.path.join(d, c[0][-1]) for n, c in commands.items() if n.startswith(("peeler", "wine@"))]
        agree = agree and all(same_file(outputs[0], o) for o in outputs[1:])

        # Peak memory of a conversion of the file and of the file twice
        # over, on every processor (where the pipeline's buffers are).
        twice = f"out/{k.lower()}-double"
        double(os.path.join(d, large), os.path.join(d, twice))
        rss = timer.medians({
            "file": ([peeler, large, f"{lin}-all"], [f"{lin}-all"], None, None, every),
            "double": ([peeler, twice, "out/double-linux"], ["out/double-linux"], None, None, every),
        }, min(runs, 3))
        f["rss"] = {n: v["rss"] for n, v in rss.items()}
        notes.append(f"{k} peak RSS: {rss['file']['rss'] / 2**20:.1f} MiB on {mb(large):.1f} MB, "
                     f"{rss['double']['rss'] / 2**20:.1f} MiB on twice that")
        for n in [twice, "out/double-linux", "out/copy"] + [c[0][-1] for c in commands.values()
                                                             if c[0][-1].startswith("out/")]:
            if os.path.exists(os.path.join(d, n)):
                os.remove(os.path.join(d, n))
        m["kinds"][k] = f

    # parceldump to a file against cp of the packet, on every processor.
    t = timer.medians({
        "cp": (["cp", PACKET, "out/copy"], ["out/copy"], None, None, every),
        "dd": (DD + [f"if={PACKET}", "of=out/copy"], ["out/copy"], None, None, every),
        "parceldump": ([parceldump, PACKET], ["out/packet-linux.txt"], None, "out/packet-linux.txt", every),
    }, runs)
    m["packet"] = {n: v["wall"] for n, v in t.items()}
    notes.append(f"packet ({mb(PACKET):.0f} MB): parceldump {t['parceldump']['wall'] * 1e3:.0f} ms, "
                 f"cp {t['cp']['wall'] * 1e3:.0f} ms, dd {t['dd']['wall'] * 1e3:.0f} ms")
    for n in ["out/copy", "out/packet-linux.txt"]:
        os.remove(os.path.join(d, n))

    print(f"processors: {len(cpus)} ({','.join(map(str, cpus))}); one-processor rows on {cpus[0]}, "
          f"2-processor rows on " + (",".join(map(str, sorted(pair))) if pair else "none (one given)"))
    print(f"stop-byte pass ({simd}, one processor): " + ", ".join(limits))
    print(render(build_rows(m)))
    print(f"in-process rates: best of {runs} runs; process figures: medians of {runs} runs; Wine rows: each\n"
          f"side's start-up (a tiny file's run) taken off; inputs in {d}")
    print("dd copies the same file in 64 KiB reads and writes: about the least a program that reads\n"
          "and writes the bytes itself takes (cp copies inside the kernel where it can)")
    for n in notes:
        print("  " + n)
    print("  texts of every build on every processor count " + ("equal" if agree else "DIFFER"))
    return 0 if agree else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("inputs")
    p.add_argument("dir")
    p.add_argument("--source", required=True)
    p = sub.add_parser("processors")
    p.add_argument("list")
    p = sub.add_parser("measure")
    p.add_argument("dir")
    p.add_argument("--linux", required=True)
    p.add_argument("--windows", required=True)
    p.add_argument("--scan-limit", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--cpus", help="processors to measure on, e.g. 0,1 or 8-11 (default: all allowed)")
    p.add_argument("--file", action="append", help="an .rtf or .htm/.html file for that kind's rows")
    args = parser.parse_args()
    if args.command == "inputs":
        inputs(args)
        return 0
    if args.command == "processors":
        # Whether this process may run on every processor of the list.
        try:
            wanted = parse_processors(args.list)
        except ValueError as e:
            print(f"figures.py: {e}", file=sys.stderr)
            return 2
        return 0 if set(wanted) <= os.sched_getaffinity(0) else 1
    os.makedirs(os.path.join(args.dir, "out"), exist_ok=True)
    try:
        return measure(args)
    except ValueError as e:
        print(f"figures.py: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
