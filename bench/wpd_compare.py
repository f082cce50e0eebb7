#!/usr/bin/env python3
"""The WordPerfect readings side by side: for every *.wpd file of the folders
given, the share of wpd2text's words (case-folded, Unicode letters and
digits) that glyphsieve's Unicode reading and codesieve's byte reading (by
peeler, decoded as code page 1251) hold, the same for the non-ASCII words
only, and the share of each reading's words that wpd2text does not have;
then each reader's time and peak memory.

  bench/wpd_compare.py [--generate DIR] FOLDER...

--generate DIR first writes WordPerfect 6 and 5.1 documents of 100 KB, 1 MB,
10 MB and 50 MB into DIR (text with blanks, returns, accented letters,
typographic quotes, dashes, Greek and Cyrillic), to measure time and memory
against size. Needs build/linux (glyphsieve-text, peeler, the plug-ins) and
wpd2text (libwpd-tools)."""
import argparse
import collections
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, 'build', 'linux', 'bin')
WORD = re.compile(r'\w+', re.UNICODE)


def run(argv):
    """Output, seconds and peak resident kilobytes of one process. The peak
    comes from /usr/bin/time, a small process between: a child of this one
    would count this script's own memory, which a fork and exec keep."""
    with tempfile.NamedTemporaryFile('r') as report:
        start = time.perf_counter()
        child = subprocess.run(['/usr/bin/time', '-o', report.name, '-f', '%M'] + argv,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        peak = int(report.read().split()[-1])
    return child.stdout, seconds, peak, child.returncode


def words(text):
    return collections.Counter(w.casefold() for w in WORD.findall(text))


def share(peer, mine, non_ascii=False):
    """Share of peer's word occurrences found in mine (as a multiset)."""
    pick = (lambda w: not w.isascii()) if non_ascii else (lambda w: True)
    total = sum(n for w, n in peer.items() if pick(w))
    if total == 0:
        return None
    found = sum(min(n, mine.get(w, 0)) for w, n in peer.items() if pick(w))
    return found / total


def extra(peer, mine):
    total = sum(mine.values())
    if total == 0:
        return None
    return sum(max(0, n - peer.get(w, 0)) for w, n in mine.items()) / total


def fmt(value):
    return '  -  ' if value is None else f'{value:5.3f}'


def readings(path, scratch):
    peer = run(['wpd2text', path])
    glyph = run([os.path.join(BIN, 'glyphsieve-text'), path])
    target = os.path.join(scratch, 'out.txt')
    code = run([os.path.join(BIN, 'peeler'), path, target])
    with open(target, 'rb') as f:
        code_text = f.read()
    return {
        'wpd2text': (peer[0].decode('utf-8', 'replace'), peer[1], peer[2]),
        'glyphsieve': (glyph[0].decode('utf-8', 'replace'), glyph[1], glyph[2]),
        'codesieve': (code_text.decode('cp1251', 'replace'), code[1], code[2]),
    }


# --- generated documents ---------------------------------------------------

def wp6(area):
    index = struct.pack('<BBHHII', 0x02, 0x00, 1, 0, 0, 0)
    return (b'\xffWPC' + struct.pack('<I', 30) + bytes([1, 10, 2, 1]) + struct.pack('<HH', 0, 16)
            + index + area)


def wp5(area):
    return b'\xffWPC' + struct.pack('<I', 16) + bytes([1, 10, 0, 1]) + struct.pack('<HH', 0, 0) + area


def generate(folder):
    os.makedirs(folder, exist_ok=True)
    # (number, character set): é, ï, “, ”, –, —, α, β, д, а
    extended = [(41, 1), (53, 1), (32, 4), (31, 4), (33, 4), (34, 4), (1, 8), (3, 8), (9, 10), (1, 10)]
    vocabulary = [b'lorem', b'ipsum', b'dolor', b'sit', b'amet', b'consectetur', b'adipiscing', b'elit']
    for size, label in ((100_000, '100k'), (1_000_000, '1m'), (10_000_000, '10m'), (50_000_000, '50m')):
        for version, make, space, hrt, ext in (('wp6', wp6, b'\x80', b'\xcc', 0xF0), ('wp5', wp5, b' ', b'\x0a', 0xC0)):
            rng = random.Random(7)
            parts = bytearray()
            length = 0
            while length < size:
                if rng.random() < 0.1:
                    number, charset = rng.choice(extended)
                    piece = bytes([ext, number, charset, ext]) + rng.choice(vocabulary)
                else:
                    piece = rng.choice(vocabulary)
                piece += hrt if rng.random() < 0.08 else space
                parts += piece
                length += len(piece)
            with open(os.path.join(folder, f'{version}-{label}.wpd'), 'wb') as f:
                f.write(make(bytes(parts)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--generate', metavar='DIR')
    parser.add_argument('folders', nargs='*')
    args = parser.parse_args()
    folders = list(args.folders)
    if args.generate:
        generate(args.generate)
        folders.append(args.generate)
    files = sorted(os.path.join(d, f) for d in folders for f in os.listdir(d) if f.lower().endswith('.wpd'))
    print(f'{"file":28} {"size":>9}  {"reading":10} {"words":>5} {"nonASCII":>8} {"extra":>5}'
          f' {"seconds":>8} {"peak KiB":>9}')
    with tempfile.TemporaryDirectory() as scratch:
        for path in files:
            r = readings(path, scratch)
            peer = words(r['wpd2text'][0])
            size = os.path.getsize(path)
            for name in ('wpd2text', 'glyphsieve', 'codesieve'):
                text, seconds, peak = r[name]
                mine = words(text)
                print(f'{os.path.basename(path)[:28]:28} {size:9d}  {name:10} {fmt(share(peer, mine))} '
                      f'{fmt(share(peer, mine, True)):>8} {fmt(extra(peer, mine))} {seconds:8.3f} {peak:9d}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
