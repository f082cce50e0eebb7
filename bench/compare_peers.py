#!/usr/bin/env python3
"""Compares the text of lexivo-view with the text of other readers of each format.

  compare_peers.py [options] PATH...

Every RTF, HTM/HTML and WPD file under the PATHs (folders are searched
recursively) goes through lexivo-view and through the peers installed for
its kind:

  rtf   pandoc -f rtf -t plain, unrtf --text
  html  w3m -dump, pandoc -f html -t plain
  wpd   wpd2text

and a document whose name up to its first dot, STEM, names a source beside
it is also compared with that (peer "source"): STEM.md as pandoc writes it
in plain text with its title, else STEM.txt as it is (UTF-8).
bench/make_documents.py writes such pairs: greek.rtf, greek.html and
greek.iso8859-7.html from greek.md. FidoNet files have no peer and are
passed over. A file that lexivo-view does not take (exit code 1) counts
with the words it wrote, none.

Words are the maximal runs of characters for which str.isalnum() holds
(regex \\w without the underscore), taken from the text case-folded with
str.casefold() and put in Unicode normal form NFC, with the invisible
format characters (category Cf: soft hyphen, zero-width joiners, ...)
taken out first, since one reader writes them where another does not. The
shares count words as a multiset: a word the peer has three times and the
viewer once is found once of three times.

  found      share of the peer's words that the viewer's text has
  non-ascii  the same for the peer's words holding a character above U+007F
  extra      share of the viewer's words that the peer's text does not have

Each file is judged against one peer, marked with * in the table: "source"
where it exists, else pandoc for RTF, w3m for HTML, wpd2text for WPD
(--judge KIND=PEER changes that). With --check the exit code is 1 when a
judged row misses a target (--targets FOUND,NONASCII,EXTRA, default
0.99,0.99,0.01) and 2 when a judged peer is missing or fails; a share whose
word count is zero meets its target.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

WORD = re.compile(r"[^\W_]+")
TIMEOUT = 120  # seconds for one program on one file

KINDS = {".rtf": "rtf", ".htm": "html", ".html": "html", ".wpd": "wpd"}
SKIPPED = {".msg", ".pkt"}  # FidoNet: no peer
PEERS = {
    "rtf": ["pandoc", "unrtf"],
    "html": ["w3m", "pandoc"],
    "wpd": ["wpd2text"],
}
JUDGED = {"rtf": "pandoc", "html": "w3m", "wpd": "wpd2text"}
ANSICPG = re.compile(rb"\\ansicpg(\d+)")
UNRTF_REMARK = re.compile(rb"###[^\n]*")


def words(text):
    """The case-folded words of a text, as a multiset."""
    text = "".join(c for c in text if unicodedata.category(c) != "Cf")
    text = unicodedata.normalize("NFC", unicodedata.normalize("NFC", text).casefold())
    return collections.Counter(WORD.findall(text))


def is_ascii(word):
    return all(ord(c) < 0x80 for c in word)


def shares(peer, viewer):
    """(found, non-ASCII found, extra) as (part, whole) pairs of word counts."""
    found = sum(min(n, viewer[w]) for w, n in peer.items())
    wide = {w: n for w, n in peer.items() if not is_ascii(w)}
    wide_found = sum(min(n, viewer[w]) for w, n in wide.items())
    extra = sum(max(0, n - peer[w]) for w, n in viewer.items())
    return ((found, sum(peer.values())), (wide_found, sum(wide.values())),
            (extra, sum(viewer.values())))


def ratio(pair, empty):
    part, whole = pair
    return part / whole if whole else empty


def run(argv, env=None, accept=(0,), cwd=None):
    """stdout of a program as bytes, or None and an error text."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, env=env, cwd=cwd)
    except FileNotFoundError:
        return None, "not installed"
    except subprocess.TimeoutExpired:
        return None, "timed out"
    if done.returncode not in accept:
        first = done.stderr.decode("utf-8", "replace").strip().splitlines()
        return None, "exit %d%s" % (done.returncode, ": " + first[0][:60] if first else "")
    return done.stdout, None


def unrtf_text(path, out):
    """unrtf's text without its own remarks (from ### to the line end), decoded:
    it writes the document's own bytes, UTF-8 when they are, else its \\ansicpg."""
    with open(path, "rb") as f:
        head = f.read(4096)
    data = UNRTF_REMARK.sub(b"", out)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        m = ANSICPG.search(head)
        try:
            return data.decode("cp%s" % m.group(1) if m else "cp1252", "replace")
        except LookupError:
            return data.decode("cp1252", "replace")


def peer_text(peer, kind, path, home):
    """The text a peer reads from a file, or (None, reason)."""
    if peer == "source":
        source = source_of(path)
        if source.endswith(".txt"):
            with open(source, "rb") as f:
                return f.read().decode("utf-8", "replace"), None
        out, err = run(["pandoc", "-s", "-f", "markdown", "-t", "plain", "--wrap=none", source])
    elif peer == "pandoc":
        out, err = run(["pandoc", "-f", kind, "-t", "plain", "--wrap=none", path])
    elif peer == "unrtf":
        # unrtf writes the pictures it meets into its working folder: a private one.
        out, err = run(["unrtf", "--nopict", "--text", path], cwd=home)
        return (unrtf_text(path, out), None) if out is not None else (None, err)
    elif peer == "w3m":
        # A private HOME keeps w3m's own settings and history out of the figures.
        env = dict(os.environ, HOME=home)
        out, err = run(["w3m", "-dump", "-T", "text/html", "-O", "UTF-8", "-cols", "9999", path], env)
    elif peer == "wpd2text":
        out, err = run(["wpd2text", path])
    else:
        raise ValueError(peer)
    return (out.decode("utf-8", "replace"), None) if out is not None else (None, err)


def documents(paths):
    """(path, kind) of every document under the paths, and the names passed over."""
    found, passed = [], []
    for top in paths:
        if os.path.isdir(top):
            names = []
            for folder, dirs, files in os.walk(top):
                dirs.sort()
                names += [os.path.join(folder, n) for n in sorted(files)]
        else:
            names = [top]
        for name in names:
            ext = os.path.splitext(name)[1].lower()
            if ext in KINDS:
                found.append((os.path.abspath(name), KINDS[ext]))
            elif ext in SKIPPED:
                passed.append(name)
    return found, passed


def source_of(path):
    """STEM.md or STEM.txt beside a document named STEM.EXT or STEM.ANY.EXT, or None."""
    stem = os.path.join(os.path.dirname(path), os.path.basename(path).split(".")[0])
    for ext in (".md", ".txt"):
        if os.path.isfile(stem + ext):
            return stem + ext
    return None


def peers_of(path, kind):
    names = list(PEERS[kind])
    if source_of(path):
        names.insert(0, "source")
    return names


def compare(path, kind, viewer, judge, home):
    """The rows of one file: (peer, judged, counts or None, reason, missing, extra)."""
    # Exit code 1: the viewer does not take the file; its words are what it wrote.
    out, err = run([viewer, path], accept=(0, 1))
    if out is None:
        raise RuntimeError("%s: lexivo-view %s" % (path, err))
    mine = words(out.decode("utf-8", "replace"))
    names = peers_of(path, kind)
    judged = judge.get(kind) or ("source" if "source" in names else JUDGED[kind])
    rows, bags = [], {}
    for peer in names:
        text, why = peer_text(peer, kind, path, home)
        if text is None:
            rows.append((peer, peer == judged, None, why, None, None))
            continue
        theirs = bags[peer] = words(text)
        rows.append((peer, peer == judged, counted(theirs, mine), None, theirs - mine, mine - theirs))
    if judged not in names:
        rows.append((judged, True, None, "no source beside it" if judged == "source"
                     else "not a peer of %s" % kind, None, None))
    # How far each peer itself is from the source, where there is one.
    source = bags.pop("source", None)
    against_source = [] if source is None else [
        (peer, counted(source, theirs), source - theirs, theirs - source) for peer, theirs in bags.items()]
    return rows, against_source


def counted(reference, other):
    """The shares of other's words against reference's, and both word counts."""
    return shares(reference, other), sum(reference.values()), sum(other.values())


def meets(counts, targets):
    found, wide, extra = counts[0]
    return (ratio(found, 1.0) >= targets[0] and ratio(wide, 1.0) >= targets[1]
            and ratio(extra, 0.0) <= targets[2])


def share_text(pair, empty):
    return "%.3f" % ratio(pair, empty) if pair[1] else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0], epilog=__doc__.split("\n", 2)[2],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("paths", nargs="+", metavar="PATH")
    ap.add_argument("--viewer", default=None,
                    help="the lexivo-view to run (default: build/linux/bin/lexivo-view of this tree)")
    ap.add_argument("--judge", action="append", default=[], metavar="KIND=PEER",
                    help="judge the files of a kind (rtf, html, wpd) against this peer")
    ap.add_argument("--check", action="store_true", help="exit 1 when a judged row misses a target")
    ap.add_argument("--targets", default="0.99,0.99,0.01", metavar="FOUND,NONASCII,EXTRA")
    ap.add_argument("--judged", action="store_true", help="print only the judged row of each file")
    ap.add_argument("--sources", action="store_true",
                    help="then a table of each peer's text against the source, where one exists")
    ap.add_argument("--missing", type=int, default=0, metavar="N",
                    help="under each row, the N most frequent words missing and extra")
    ap.add_argument("-j", "--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = ap.parse_args()

    viewer = os.path.abspath(args.viewer or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "linux", "bin", "lexivo-view"))
    if not os.access(viewer, os.X_OK):
        ap.error("no lexivo-view at %s (build the linux preset or give --viewer)" % viewer)
    try:
        targets = [float(t) for t in args.targets.split(",")]
        if len(targets) != 3:
            raise ValueError
    except ValueError:
        ap.error("--targets takes three numbers: FOUND,NONASCII,EXTRA")
    judge = {}
    for j in args.judge:
        kind, _, peer = j.partition("=")
        if kind not in PEERS or peer not in PEERS[kind] + ["source"]:
            ap.error("--judge %s: KIND is rtf, html or wpd, PEER one of its peers or source" % j)
        judge[kind] = peer

    for path in args.paths:
        if not os.path.exists(path):
            ap.error("%s: no such file or folder" % path)
    files, passed = documents(args.paths)
    if not files:
        ap.error("no RTF, HTML or WPD file under %s" % " ".join(args.paths))
    home = tempfile.mkdtemp(prefix="compare-peers-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            results = list(pool.map(lambda f: compare(f[0], f[1], viewer, judge, home), files))
    except RuntimeError as e:
        print("compare_peers: %s" % e, file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(home, ignore_errors=True)

    prefix = os.path.commonpath([os.path.dirname(os.path.abspath(f)) for f, _ in files])
    width = max(len(os.path.relpath(os.path.abspath(f), prefix)) for f, _ in files)
    def header(other, last):
        line = "%-*s  %-4s  %-9s %7s %7s %7s  %6s  %9s  %6s  %s" % (
            width, "file", "kind", "peer", "words", "non-asc", other, "found", "non-ascii", "extra", last)
        print(line)
        print("-" * len(line))

    def row(name, kind, mark, counts, verdict, missing, extra):
        (found, wide, more), theirs, mine = counts
        print("%-*s  %-4s  %-9s %7d %7d %7d  %6s  %9s  %6s  %s" % (
            width, name, kind, mark, theirs, wide[1], mine, share_text(found, 1.0),
            share_text(wide, 1.0), share_text(more, 0.0), verdict))
        if args.missing:
            for label, bag in (("missing", missing), ("extra", extra)):
                if bag:
                    top = ", ".join("%s×%d" % (w, n) for w, n in bag.most_common(args.missing))
                    print("%*s  %s: %s" % (width, "", label, top))

    header("viewer", "judged")
    missed = broken = 0
    for (path, kind), (rows, _) in zip(files, results):
        name = os.path.relpath(os.path.abspath(path), prefix)
        for peer, judged, counts, why, missing, extra in rows:
            if args.judged and not judged:
                continue
            mark = peer + ("*" if judged else "")
            if counts is None:
                print("%-*s  %-4s  %-9s  (%s)" % (width, name, kind, mark, why))
                broken += judged
                continue
            verdict = ""
            if judged:
                ok = meets(counts, targets)
                verdict = "ok" if ok else "MISSED"
                missed += not ok
            row(name, kind, mark, counts, verdict, missing, extra)
    print()
    if args.sources:
        print("Each peer's text against the source (words: the source's; found and extra: the peer's):")
        header("peer", "")
        for (path, kind), (_, against_source) in zip(files, results):
            name = os.path.relpath(os.path.abspath(path), prefix)
            for peer, counts, missing, extra in against_source:
                row(name, kind, peer, counts, "", missing, extra)
        print()
    print("files: %d; judged rows missing a target: %d; judged peers missing or failing: %d%s" % (
        len(files), missed, broken, "; FidoNet files passed over: %d" % len(passed) if passed else ""))
    if args.check:
        if broken:
            return 2
        if missed:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
