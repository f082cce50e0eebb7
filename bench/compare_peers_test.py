#!/usr/bin/env python3
"""Tests of compare_peers.py: its words, its shares and its exit codes, the
programs it runs stood in for by small shell scripts on a private PATH."""
import collections
import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_peers  # noqa: E402

SCRIPT = os.path.join(HERE, "compare_peers.py")


class Words(unittest.TestCase):
    def test_words(self):
        cases = [
            ("Hello, World! hello", {"hello": 2, "world": 1}),
            ("snake_case 2027 x²", {"snake": 1, "case": 1, "2027": 1, "x²": 1}),
            ("Straße STRASSE", {"strasse": 2}),                        # case-folded
            ("cafe\u0301 café", {"café": 2}),                          # NFC
            ("soft\u00adhyphen zero\u200bwidth", {"softhyphen": 1, "zerowidth": 1}),  # Cf taken out
            ("non\u2011breaking a—b", {"non": 1, "breaking": 1, "a": 1, "b": 1}),
            ("ΟΔΥΣΣΕΥΣ Οδυσσεύς", {"οδυσσευσ": 1, "οδυσσεύσ": 1}),
            ("東京の朝は早い。駅", {"東京の朝は早い": 1, "駅": 1}),
            ("😀 ☕ → 👍🏽", {}),                                       # no letters, no words
            ("word\U00020000word", {"word\U00020000word": 1}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(compare_peers.words(text), collections.Counter(expected))

    def test_shares_count_a_multiset(self):
        peer = collections.Counter({"a": 3, "é": 2, "b": 1})
        viewer = collections.Counter({"a": 1, "é": 2, "c": 2})
        found, wide, extra = compare_peers.shares(peer, viewer)
        self.assertEqual(found, (3, 6))   # one a of three, both é
        self.assertEqual(wide, (2, 2))    # é is the only non-ASCII word
        self.assertEqual(extra, (2, 5))   # the two c

    def test_empty_counts_meet_their_targets(self):
        empty = collections.Counter()
        counts = (compare_peers.shares(empty, empty), 0, 0)
        self.assertTrue(compare_peers.meets(counts, [0.99, 0.99, 0.01]))


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Program(unittest.TestCase):
    """The script against stand-ins: a viewer and peers that print fixed texts."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.tmp.name, "bin")
        self.docs = os.path.join(self.tmp.name, "docs")
        os.makedirs(self.bin)
        os.makedirs(self.docs)
        self.viewer = os.path.join(self.tmp.name, "lexivo-view")

    def tearDown(self):
        self.tmp.cleanup()

    def stand_in(self, name, text, code=0):
        executable(os.path.join(self.bin, name) if name != "viewer" else self.viewer,
                   "#!/bin/sh\nprintf '%%s\\n' '%s'\nexit %d\n" % (text, code))

    def stand_ins(self, viewer, **peers):
        """The viewer's text and each peer's, the viewer exiting with 0."""
        self.stand_in("viewer", viewer)
        for name, text in peers.items():
            self.stand_in(name, text)

    def document(self, name, data=b"{\\rtf1 x}"):
        with open(os.path.join(self.docs, name), "wb") as f:
            f.write(data)

    def run_script(self, *args):
        env = dict(os.environ, PATH=self.bin)
        return subprocess.run([sys.executable, SCRIPT, "--viewer", self.viewer, *args, self.docs],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)

    def test_exit_codes_of_check(self):
        text = "Café naïve " + "word " * 200
        cases = [
            # (viewer's text, viewer's exit code, pandoc's text, exit code of --check)
            ("same", text, 0, text, 0),
            ("viewer drops the accents", text.replace("é", "e").replace("ï", "i"), 0, text, 1),
            ("viewer adds words", text + " more words of its own", 0, text, 1),
            ("viewer takes no such file", "", 1, text, 1),
        ]
        for what, mine, code, theirs, expected in cases:
            with self.subTest(what):
                self.document("a.rtf")
                self.stand_in("viewer", mine, code)
                self.stand_in("pandoc", theirs)
                self.stand_in("unrtf", "### header of unrtf\nunrelated")
                done = self.run_script("--check")
                self.assertEqual(done.returncode, expected, done.stdout + done.stderr)
                self.assertIn("a.rtf", done.stdout)
                self.assertIn("pandoc*", done.stdout)   # the judged peer of RTF
                self.assertEqual(self.run_script().returncode, 0)  # without --check

    def test_judged_peer_missing(self):
        self.document("a.rtf")
        self.stand_ins("text", unrtf="text")
        done = self.run_script("--check")
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("(not installed)", done.stdout)
        # Judged against unrtf instead, the same file meets the targets.
        self.assertEqual(self.run_script("--check", "--judge", "rtf=unrtf").returncode, 0)

    def test_source_beside_the_document_is_judged(self):
        # a.cp1251.rtf takes a.txt as its source, whatever pandoc reads.
        self.document("a.cp1251.rtf")
        with open(os.path.join(self.docs, "a.txt"), "w", encoding="utf-8") as f:
            f.write("Привет, мир")
        self.stand_ins("Привет, мир", pandoc="Ïðèâåò, ìèð", unrtf="?????? ???")
        done = self.run_script("--check")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("source*", done.stdout)
        self.assertNotIn("pandoc*", done.stdout)
        # --sources adds each peer against the source: pandoc has none of its words.
        done = self.run_script("--sources", "--judged")
        table = done.stdout.split("against the source")[1]
        pandoc = [l for l in table.splitlines() if " pandoc " in l]
        self.assertEqual(len(pandoc), 1, done.stdout)
        self.assertEqual(pandoc[0].split()[-3:], ["0.000", "0.000", "1.000"])

    def test_fidonet_passed_over_and_no_document_refused(self):
        self.document("mail.pkt", b"\0" * 58)
        self.stand_in("viewer", "")
        done = self.run_script()
        self.assertEqual(done.returncode, 2)
        self.assertIn("no RTF, HTML or WPD file", done.stderr)
        self.document("page.html", b"<p>word</p>")
        self.stand_ins("word", w3m="word", pandoc="word")
        done = self.run_script("--check")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("FidoNet files passed over: 1", done.stdout)


if __name__ == "__main__":
    unittest.main()
