#!/usr/bin/env python3
"""Writes the documents that bench/compare_peers.py compares, with Debian's tools.

  make_documents.py [OUTDIR]       (default: build/peer-documents of this tree)

Into OUTDIR, made afresh each run (STEM.md or STEM.txt beside a document is
its source, the text compare_peers.py judges it against):
  NAME.md, NAME.rtf, NAME.html     each Markdown text of bench/documents/ and
                                   what pandoc writes from it (standalone)
  NAME.CHARSET.html                pandoc's page in another character set, its
                                   <meta charset> saying so (UTF-16 with a
                                   byte-order mark)
  NAME.cpN.rtf, NAME.fcharset.rtf  the text as RTF in code page N, its letters
                                   as \'xx: once in the document's \ansicpgN,
                                   once in a font's \fcharset in a document of
                                   code page 1252
  abiword-NAME.html, abiword-NAME.rtf
                                   AbiWord's conversion of pandoc's RTF to HTML
                                   and of pandoc's HTML to RTF
  NAME.rtf, NAME.html, NAME.txt    the documents written by hand in
                                   bench/documents/, each with its text
  NAME.wpd, abiword-NAME.rtf, abiword-NAME.html
                                   the WordPerfect documents of this tree
                                   (samples/, filters/wordperfect/testdata/) and
                                   AbiWord's conversion of each to RTF and HTML
  real-PACKAGE-PAGE.html, abiword-real-PACKAGE-PAGE.rtf
                                   pages that Debian's packages install under
                                   /usr/share/doc (those present), as they are,
                                   and AbiWord's RTF of each
An OUTDIR that holds other files is refused. AbiWord reads WordPerfect but
writes none, so every WPD file is one of this tree's; its HTML reader takes
only some pages. A conversion that fails is reported and left out.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(HERE)
TIMEOUT = 120

# Pages with text in several languages and entities; a pattern that matches
# nothing (its package not installed) is passed over.
REAL_PAGES = [
    "w3m/*.html", "w3m/de/*.html", "w3m/ja/*.html",
    "base-passwd/users-and-groups.html",
    "python3/python-policy.html",
    "nodejs/api/buffer.html", "nodejs/api/string_decoder.html", "nodejs/api/intl.html",
]
WORDPERFECT = ["samples/*.wpd", "filters/wordperfect/testdata/*.wpd"]
# (Markdown text, Python codec, name in <meta charset>)
RECODED_PAGES = [("cyrillic", "cp1251", "windows-1251"), ("greek", "iso8859-7", "iso-8859-7"),
                 ("latin", "utf-16", "utf-16")]
# (Markdown text, code page, \fcharset of that code page)
CODEPAGE_RTF = [("cyrillic", 1251, 204), ("greek", 1253, 161), ("latin", 1250, 238)]
PANDOC_META = '<meta charset="utf-8" />'
MARK = ".made-by-make_documents"


def run(argv, what):
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)
        ok = done.returncode == 0
    except (OSError, subprocess.TimeoutExpired) as e:
        ok, done = False, e
    if not ok:
        print("  left out: %s (%s)" % (what, getattr(done, "returncode", done)), file=sys.stderr)
    return ok


def abiword(src, dst, fmt, profile):
    """AbiWord's conversion of src into dst; a result without bytes counts as failed."""
    if run(["abiword", "--to=" + fmt, "-o", dst, "--userprofile=" + profile, src],
           os.path.basename(dst)) and os.path.getsize(dst) > 0:
        return True
    if os.path.exists(dst):
        os.remove(dst)
    return False


def rtf_escape(text, codec):
    """Text as RTF: ASCII as it is, what the code page has as \\'xx, the rest as \\uN?."""
    out = []
    for c in text:
        if c in "\\{}":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\line\n")
        elif ord(c) < 0x80:
            out.append(c)
        else:
            try:
                out.append("".join("\\'%02x" % b for b in c.encode(codec)))
            except UnicodeEncodeError:
                data = c.encode("utf-16-le")
                for i in range(0, len(data), 2):
                    unit = int.from_bytes(data[i:i + 2], "little")
                    out.append("\\u%d?" % (unit - 0x10000 if unit >= 0x8000 else unit))
    return "".join(out)


def codepage_rtf(text, codepage, fcharset):
    """An RTF of plain text in code page N: its letters in \\ansicpgN, or with
    fcharset in a font of that character set in a document of code page 1252."""
    codec = "cp%d" % codepage
    document, font = (1252, fcharset) if fcharset else (codepage, 0)
    paragraphs = [p.strip("\n") for p in text.split("\n\n") if p.strip()]
    body = "".join("\\pard\\plain\\f1 %s\\par\n" % rtf_escape(p, codec) for p in paragraphs)
    return ("{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
            "{\\f1\\fswiss\\fcharset%d Arial;}}\n%s}\n" % (document, font, body)).encode("ascii")


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1] if len(sys.argv) == 2 else os.path.join(TREE, "build", "peer-documents")
    for tool in ("pandoc", "abiword"):
        if not shutil.which(tool):
            print("make_documents: %s is missing (scripts/deps.sh extra installs it)" % tool,
                  file=sys.stderr)
            return 2
    # Only a folder this script made (it holds the mark) or an empty one is
    # emptied, so that a wrong OUTDIR loses nothing.
    if os.path.isdir(out) and os.listdir(out):
        if not os.path.isfile(os.path.join(out, MARK)):
            print("make_documents: %s holds files of its own; give a new or empty folder" % out,
                  file=sys.stderr)
            return 2
        shutil.rmtree(out)
    os.makedirs(out, exist_ok=True)
    open(os.path.join(out, MARK), "w").close()
    profile = tempfile.mkdtemp(prefix="make-documents-abiword-")
    made = 0
    try:
        for md in sorted(glob.glob(os.path.join(HERE, "documents", "*.md"))):
            if os.path.basename(md) == "README.md":
                continue
            name = os.path.splitext(os.path.basename(md))[0]
            base = os.path.join(out, name)
            shutil.copyfile(md, base + ".md")
            for ext in ("rtf", "html"):
                made += run(["pandoc", "-s", "-f", "markdown", "-o", "%s.%s" % (base, ext), md],
                            "%s.%s" % (name, ext))
            abi = os.path.join(out, "abiword-" + name)
            if os.path.exists(base + ".rtf"):
                made += abiword(base + ".rtf", abi + ".html", "html", profile)
            if os.path.exists(base + ".html"):
                made += abiword(base + ".html", abi + ".rtf", "rtf", profile)

        for name, codec, label in RECODED_PAGES:
            page = os.path.join(out, name + ".html")
            if not os.path.exists(page):
                continue
            text = open(page, encoding="utf-8").read()
            if PANDOC_META not in text:
                print("  left out: %s.%s.html (no %s)" % (name, codec, PANDOC_META), file=sys.stderr)
                continue
            text = text.replace(PANDOC_META, '<meta charset="%s" />' % label)
            with open(os.path.join(out, "%s.%s.html" % (name, codec)), "wb") as f:
                f.write(text.encode(codec, "xmlcharrefreplace"))
            made += 1

        for name, codepage, fcharset in CODEPAGE_RTF:
            md = os.path.join(out, name + ".md")
            if not os.path.exists(md):
                continue
            text = subprocess.run(["pandoc", "-s", "-f", "markdown", "-t", "plain", "--wrap=none", md],
                                  stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
            for suffix, fc in (("cp%d" % codepage, 0), ("fcharset", fcharset)):
                with open(os.path.join(out, "%s.%s.rtf" % (name, suffix)), "wb") as f:
                    f.write(codepage_rtf(text, codepage, fc))
                made += 1

        for pattern in ("*.rtf", "*.htm", "*.html", "*.txt"):
            for own in sorted(glob.glob(os.path.join(HERE, "documents", pattern))):
                shutil.copyfile(own, os.path.join(out, os.path.basename(own)))
                made += not own.endswith(".txt")

        for pattern in WORDPERFECT:
            for wpd in sorted(glob.glob(os.path.join(TREE, pattern))):
                name = os.path.splitext(os.path.basename(wpd))[0]
                shutil.copyfile(wpd, os.path.join(out, name + ".wpd"))
                made += 1
                abi = os.path.join(out, "abiword-" + name)
                made += abiword(os.path.join(out, name + ".wpd"), abi + ".rtf", "rtf", profile)
                made += abiword(os.path.join(out, name + ".wpd"), abi + ".html", "html", profile)

        for pattern in REAL_PAGES:
            for page in sorted(glob.glob(os.path.join("/usr/share/doc", pattern))):
                rel = os.path.relpath(page, "/usr/share/doc")
                name = "real-" + os.path.splitext(rel)[0].replace("/", "-")
                shutil.copyfile(page, os.path.join(out, name + ".html"))
                made += 1
                made += abiword(os.path.join(out, name + ".html"),
                                os.path.join(out, "abiword-%s.rtf" % name), "rtf", profile)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    # AbiWord's HTML export leaves a folder of images beside a page that has any.
    for extra in glob.glob(os.path.join(out, "*_files")):
        shutil.rmtree(extra, ignore_errors=True)
    print("%d documents in %s" % (made, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
