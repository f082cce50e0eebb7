#!/usr/bin/env python3
"""Writes html_unicode_tables.h, html_unicode_tables.cpp and
html_unicode_cjk_tables.cpp: the constant data of tagsieve's UTF-8 reading.

- every named character reference of the HTML standard, from Python's
  html.entities.html5 (the standard's own table), sorted by name;
- the web's character-set labels and the set each names;
- for each single-byte set, the characters of bytes 0x80..0xFF, from
  Python's codecs (a byte the codec does not decode gives U+FFFD);
- for the East Asian double-byte sets, their single bytes and pairs, JIS X
  0212 and GB18030's four-byte runs, from the same codecs.

Run with no argument to rewrite the files beside this script; with --check
it writes nothing and exits 1 when a file differs from what it would write.
"""

import codecs
import html.entities
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, "html_unicode_tables.h")
SOURCE = os.path.join(HERE, "html_unicode_tables.cpp")
CJK_SOURCE = os.path.join(HERE, "html_unicode_cjk_tables.cpp")

# (enumerator, Python codec or None, labels). The order is the enumerator's
# value. Single-byte sets come first, each with a row of the byte table;
# the sets after them are decoded by code.
SINGLE_BYTE = [
    ("Windows1252", "cp1252", [
        "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"]),
    ("Windows1250", "cp1250", ["cp1250", "windows-1250", "x-cp1250"]),
    ("Windows1251", "cp1251", ["cp1251", "windows-1251", "x-cp1251"]),
    ("Windows1253", "cp1253", ["cp1253", "windows-1253", "x-cp1253"]),
    ("Windows1254", "cp1254", [
        "cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
        "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"]),
    ("Windows1255", "cp1255", ["cp1255", "windows-1255", "x-cp1255"]),
    ("Windows1256", "cp1256", ["cp1256", "windows-1256", "x-cp1256"]),
    ("Windows1257", "cp1257", ["cp1257", "windows-1257", "x-cp1257"]),
    ("Windows1258", "cp1258", ["cp1258", "windows-1258", "x-cp1258"]),
    ("Windows874", "cp874", [
        "dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"]),
    ("Iso8859_2", "iso8859_2", [
        "csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"]),
    ("Iso8859_3", "iso8859_3", [
        "csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"]),
    ("Iso8859_4", "iso8859_4", [
        "csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"]),
    ("Iso8859_5", "iso8859_5", [
        "csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"]),
    ("Iso8859_6", "iso8859_6", [
        "arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"]),
    ("Iso8859_7", "iso8859_7", [
        "csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"]),
    ("Iso8859_8", "iso8859_8", [
        "csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i",
        "iso-8859-8-i", "logical"]),
    ("Iso8859_10", "iso8859_10", [
        "csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"]),
    ("Iso8859_13", "iso8859_13", ["iso-8859-13", "iso8859-13", "iso885913"]),
    ("Iso8859_14", "iso8859_14", ["iso-8859-14", "iso8859-14", "iso885914"]),
    ("Iso8859_15", "iso8859_15", [
        "csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"]),
    ("Iso8859_16", "iso8859_16", ["iso-8859-16"]),
    ("Koi8R", "koi8_r", ["cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"]),
    ("Koi8U", "koi8_u", ["koi8-ru", "koi8-u"]),
    ("Ibm866", "cp866", ["866", "cp866", "csibm866", "ibm866"]),
    ("Macintosh", "mac_roman", ["csmacintosh", "mac", "macintosh", "x-mac-roman"]),
    ("MacCyrillic", "mac_cyrillic", ["x-mac-cyrillic", "x-mac-ukrainian"]),
]

# Double-byte sets: (enumerator, Python codec, labels). Each has a row of
# single bytes and a table of pairs; EUC-JP adds the three-byte JIS X 0212
# and GB18030 its four-byte sequences. Big5 is read as Windows' code page 950
# (without the Hong Kong additions, some of which lie beyond the BMP).
DOUBLE_BYTE = [
    ("ShiftJis", "cp932", [
        "csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"]),
    ("EucJp", "euc_jp", ["cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"]),
    ("Gb18030", "gb18030", [
        "chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk", "gb18030"]),
    ("Big5", "cp950", ["big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"]),
    ("EucKr", "cp949", [
        "cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"]),
]
LEAD_FIRST, TRAIL_FIRST, TRAIL_LAST = 0x81, 0x40, 0xFE
TRAIL_COUNT = TRAIL_LAST - TRAIL_FIRST + 1

# Sets decoded by code. A page may not name UTF-16 in its own bytes: such a
# label is read as UTF-8, as the HTML standard says; UTF-16 is found by the
# byte-order mark only.
OTHER = [
    ("Utf8", ["unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
              "x-unicode20utf8", "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode",
              "unicodefeff", "unicodefffe", "utf-16", "utf-16be", "utf-16le"]),
    ("Utf16Le", []),
    ("Utf16Be", []),
    # Sets without a table here (the stateful ISO-2022-JP): each run of bytes
    # 0x80..0xFF gives one U+FFFD.
    ("Undecoded", ["csiso2022jp", "iso-2022-jp"]),
]


def single_byte_row(codec):
    row = []
    for b in range(256):
        try:
            text = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            text = "\ufffd"
        if len(text) != 1:
            raise SystemExit("%s: byte %02X gives %d characters" % (codec, b, len(text)))
        if b < 0x80 and ord(text) != b:
            raise SystemExit("%s: byte %02X is not ASCII" % (codec, b))
        row.append(ord(text))
    return row[0x80:]


def decodes_to_one(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) > 0xFFFF:
        return None
    return ord(text)


def double_byte_tables(codec):
    """The characters of single bytes 0x80..0xFF (0: a lead byte, U+FFFD:
    neither) and of each pair (lead 0x81..0xFE, trail 0x40..0xFE; 0: none)."""
    pairs = []
    leads = set()
    for lead in range(LEAD_FIRST, 0x100 - 1):
        for trail in range(TRAIL_FIRST, TRAIL_LAST + 1):
            value = decodes_to_one(bytes([lead, trail]), codec)
            if value is not None and value != 0xFFFD:
                leads.add(lead)
            pairs.append(value or 0)
    if codec == "euc_jp":
        leads.add(0x8F)  # the first of JIS X 0212's three bytes
    singles = []
    for b in range(0x80, 0x100):
        if b in leads:
            singles.append(0)
        else:
            value = decodes_to_one(bytes([b]), codec)
            singles.append(value if value else 0xFFFD)
    return singles, pairs


def jis0212_table():
    table = []
    for first in range(0xA1, 0xFF):
        for second in range(0xA1, 0xFF):
            table.append(decodes_to_one(bytes([0x8F, first, second]), "euc_jp") or 0)
    return table


def gb18030_ranges():
    """Runs of the four-byte pointers below 39420 whose characters follow on
    one from another: (first pointer, its character; 0 for a run of
    pointers that name none)."""
    ranges = []
    for pointer in range(39420):
        b4 = pointer % 10
        b3 = pointer // 10 % 126
        b2 = pointer // 1260 % 10
        b1 = pointer // 12600
        value = decodes_to_one(bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4]), "gb18030") or 0
        if ranges:
            start, first = ranges[-1]
            if (first == 0 and value == 0) or (first != 0 and value == first + pointer - start):
                continue
        ranges.append((pointer, value))
    return ranges


def entity_rows():
    table = html.entities.html5
    names = {}
    for key, value in table.items():
        name = key[:-1] if key.endswith(";") else key
        legacy = not key.endswith(";")
        if name in names and names[name][0] != value:
            raise SystemExit("%s: two values" % name)
        names[name] = (value, names.get(name, (None, False))[1] or legacy)
    rows = []
    for name in sorted(names, key=lambda n: n.encode("ascii")):
        value, legacy = names[name]
        points = [ord(c) for c in value]
        if len(points) > 2 or (len(points) == 2 and points[1] > 0xFFFF):
            raise SystemExit("%s: value does not fit a row" % name)
        rows.append((name, legacy, points[0], points[1] if len(points) == 2 else 0))
    return rows


def wrap(items, indent="    ", width=100):
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += item + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def render():
    sets = [s[0] for s in SINGLE_BYTE] + [s[0] for s in DOUBLE_BYTE] + [s[0] for s in OTHER]
    labels = []
    for name, _, names in SINGLE_BYTE:
        labels += [(label, name) for label in names]
    for name, _, names in DOUBLE_BYTE:
        labels += [(label, name) for label in names]
    for name, names in OTHER:
        labels += [(label, name) for label in names]
    labels.sort(key=lambda pair: pair[0].encode("ascii"))
    for a, b in zip(labels, labels[1:]):
        if a[0] == b[0]:
            raise SystemExit("label %s twice" % a[0])
    entities = entity_rows()
    ranges = gb18030_ranges()
    name_bytes = "".join(e[0] for e in entities)
    longest = max(len(e[0]) for e in entities)

    stamp = ("// Generated by make_unicode_tables.py from Python's html.entities.html5 and\n"
             "// codecs; do not edit.\n")
    header = stamp + """// The constant data of tagsieve's UTF-8 reading: named character references,
// character-set labels, and the upper halves of the single-byte sets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lexivo::html::unicode {

// The character sets a page is decoded from. The first singleByteSetCount
// have a row in singleByteSets, the doubleByteSetCount after them a row in
// each of the double-byte tables.
enum Charset : std::uint8_t {
%s
};

inline constexpr std::size_t singleByteSetCount = %d;
inline constexpr std::size_t doubleByteSetCount = %d;
inline constexpr std::size_t charsetLabelCount = %d;
inline constexpr std::size_t entityCount = %d;
inline constexpr std::size_t longestEntityName = %d;

// The characters of bytes 0x80..0xFF; bytes below 0x80 are ASCII in every set.
extern const std::uint16_t singleByteSets[singleByteSetCount][128];

// Double-byte sets: the characters of single bytes 0x80..0xFF (0 for a lead
// byte, U+FFFD for a byte that is neither), and of the pairs of a lead byte
// from 0x81 and a trail byte from 0x40 to 0xFE (0 for none), row by lead.
inline constexpr unsigned pairLeadFirst = %d;
inline constexpr unsigned pairTrailFirst = %d;
inline constexpr unsigned pairTrailLast = %d;
inline constexpr std::size_t pairTrailCount = pairTrailLast - pairTrailFirst + 1;
inline constexpr std::size_t pairCount = (0xFF - pairLeadFirst) * pairTrailCount;
extern const std::uint16_t doubleByteSingles[doubleByteSetCount][128];
extern const std::uint16_t doubleBytePairs[doubleByteSetCount][pairCount];

// EUC-JP's three-byte JIS X 0212: 0x8F and two bytes 0xA1..0xFE, by the
// second and then the third (0 for none).
extern const std::uint16_t jis0212[94 * 94];

// GB18030's four bytes below U+10000: the pointer of b1 b2 b3 b4 is
// (((b1 - 0x81) * 10 + b2 - 0x30) * 126 + b3 - 0x81) * 10 + b4 - 0x30. Runs
// of pointers whose characters follow on, by their first pointer; a run
// whose character is 0 names none. Pointers from 189000 are U+10000 on.
inline constexpr std::size_t gb18030RangeCount = %d;
inline constexpr std::uint32_t gb18030BmpPointers = 39420;
struct Gb18030Range {
    std::uint16_t pointer;
    std::uint16_t codePoint;
};
extern const Gb18030Range gb18030Ranges[gb18030RangeCount];

// Labels in lower case, sorted by their bytes.
struct CharsetLabel {
    const char* label;
    Charset charset;
};
extern const CharsetLabel charsetLabels[charsetLabelCount];

// A named reference: its name (without ";") at nameOffset in entityNames,
// whether the standard also knows it without its ";", and its one or two
// characters (second 0 when there is one). Sorted by name bytes.
struct EntityEntry {
    std::uint16_t nameOffset;
    std::uint8_t nameLength;
    std::uint8_t withoutSemicolon;
    std::uint32_t first;
    std::uint32_t second;
};
extern const char entityNames[];
extern const EntityEntry entities[entityCount];

}  // namespace lexivo::html::unicode
""" % ("\n".join("    %s = %d," % (name, i) for i, name in enumerate(sets)),
       len(SINGLE_BYTE), len(DOUBLE_BYTE), len(labels), len(entities), longest, LEAD_FIRST,
       TRAIL_FIRST, TRAIL_LAST, len(ranges))

    body = [stamp, '#include "filters/html/html_unicode_tables.h"\n',
            "namespace lexivo::html::unicode {\n",
            "const std::uint16_t singleByteSets[singleByteSetCount][128] = {"]
    for name, codec, _ in SINGLE_BYTE:
        row = single_byte_row(codec)
        body.append("    // %s (%s)\n    {\n%s\n    }," % (
            name, codec, wrap(["0x%04X," % v for v in row], indent="        ")))
    body.append("};\n")
    body.append("const CharsetLabel charsetLabels[charsetLabelCount] = {")
    body.append(wrap(['{"%s", %s},' % pair for pair in labels]))
    body.append("};\n")
    body.append("const char entityNames[] =")
    chunk = 80
    for i in range(0, len(name_bytes), chunk):
        body.append('    "%s"' % name_bytes[i:i + chunk])
    body[-1] += ";\n"
    body.append("const EntityEntry entities[entityCount] = {")
    offset = 0
    items = []
    for name, legacy, first, second in entities:
        items.append("{%d, %d, %d, 0x%X, 0x%X}," % (offset, len(name), int(legacy), first, second))
        offset += len(name)
    if offset > 0xFFFF:
        raise SystemExit("entity names do not fit 16-bit offsets")
    body.append(wrap(items))
    body.append("};\n")
    body.append("}  // namespace lexivo::html::unicode")

    cjk = [stamp, '#include "filters/html/html_unicode_tables.h"\n',
           "namespace lexivo::html::unicode {\n",
           "const std::uint16_t doubleByteSingles[doubleByteSetCount][128] = {"]
    all_pairs = []
    for name, codec, _ in DOUBLE_BYTE:
        singles, pairs = double_byte_tables(codec)
        all_pairs.append((name, codec, pairs))
        cjk.append("    // %s (%s)\n    {\n%s\n    }," % (
            name, codec, wrap(["%d," % v for v in singles], indent="        ")))
    cjk.append("};\n")
    cjk.append("const std::uint16_t doubleBytePairs[doubleByteSetCount][pairCount] = {")
    for name, codec, pairs in all_pairs:
        cjk.append("    // %s (%s)\n    {\n%s\n    }," % (
            name, codec, wrap(["%d," % v for v in pairs], indent="        ")))
    cjk.append("};\n")
    cjk.append("const std::uint16_t jis0212[94 * 94] = {")
    cjk.append(wrap(["%d," % v for v in jis0212_table()]))
    cjk.append("};\n")
    cjk.append("const Gb18030Range gb18030Ranges[gb18030RangeCount] = {")
    cjk.append(wrap(["{%d, %d}," % r for r in ranges]))
    cjk.append("};\n")
    cjk.append("}  // namespace lexivo::html::unicode")
    return header, "\n".join(body) + "\n", "\n".join(cjk) + "\n"


def main():
    header, source, cjk = render()
    check = sys.argv[1:] == ["--check"]
    stale = []
    for path, text in ((HEADER, header), (SOURCE, source), (CJK_SOURCE, cjk)):
        try:
            with open(path, encoding="ascii") as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current != text:
            stale.append(path)
            if not check:
                with open(path, "w", encoding="ascii") as f:
                    f.write(text)
    if check and stale:
        for path in stale:
            print("%s is not what make_unicode_tables.py writes" % path, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
