#!/usr/bin/env python3
"""Writes rtf_codepages.h and rtf_codepages.cpp: the code pages in which the
RTF filter's UTF-8 reading decodes a document's 8-bit characters.

    make_codepages.py [DIR]          write the two files into DIR (default:
                                     this script's folder)
    make_codepages.py --check [DIR]  exit 1 when the files in DIR differ from
                                     what the script writes

Every table comes from Python's own codecs, except the Symbol font's, which
no codec holds: it is the Adobe Symbol encoding written out below. A byte no
code page defines decodes to U+FFFD.
"""
import codecs
import os
import sys

# (enum name, RTF code-page number, Python codec); the order is the enum's.
SINGLE = [
    ("CodePage1252", 1252, "cp1252"),
    ("CodePage874", 874, "cp874"),
    ("CodePage1250", 1250, "cp1250"),
    ("CodePage1251", 1251, "cp1251"),
    ("CodePage1253", 1253, "cp1253"),
    ("CodePage1254", 1254, "cp1254"),
    ("CodePage1255", 1255, "cp1255"),
    ("CodePage1256", 1256, "cp1256"),
    ("CodePage1257", 1257, "cp1257"),
    ("CodePage1258", 1258, "cp1258"),
    ("CodePage437", 437, "cp437"),
    ("CodePage850", 850, "cp850"),
    ("CodePageMac", 10000, "mac_roman"),
]
DOUBLE = [
    ("CodePage932", 932, "cp932"),
    ("CodePage936", 936, "gbk"),
    ("CodePage949", 949, "cp949"),
    ("CodePage950", 950, "cp950"),
]

# \fcharset numbers and the code pages RTF gives them. 0, the ANSI set, and
# 1, the default set, are read in the document's own code page (\ansicpg),
# as writers give fonts of any ANSI page charset 0; 2, the symbol set, is
# the Symbol font's table.
CHARSETS = [
    (77, 10000), (128, 932), (129, 949), (134, 936), (136, 950),
    (161, 1253), (162, 1254), (163, 1258), (177, 1255), (178, 1256), (186, 1257),
    (204, 1251), (222, 874), (238, 1250), (255, 437),
]

# The Symbol font: Adobe's Symbol encoding, bytes 0x20 to 0xFE (the rest as
# ASCII below 0x20, undefined above).
SYMBOL = {
    0x20: 0x0020, 0x21: 0x0021, 0x22: 0x2200, 0x23: 0x0023, 0x24: 0x2203, 0x25: 0x0025,
    0x26: 0x0026, 0x27: 0x220B, 0x28: 0x0028, 0x29: 0x0029, 0x2A: 0x2217, 0x2B: 0x002B,
    0x2C: 0x002C, 0x2D: 0x2212, 0x2E: 0x002E, 0x2F: 0x002F, 0x3A: 0x003A, 0x3B: 0x003B,
    0x3C: 0x003C, 0x3D: 0x003D, 0x3E: 0x003E, 0x3F: 0x003F, 0x40: 0x2245,
    0x41: 0x0391, 0x42: 0x0392, 0x43: 0x03A7, 0x44: 0x0394, 0x45: 0x0395, 0x46: 0x03A6,
    0x47: 0x0393, 0x48: 0x0397, 0x49: 0x0399, 0x4A: 0x03D1, 0x4B: 0x039A, 0x4C: 0x039B,
    0x4D: 0x039C, 0x4E: 0x039D, 0x4F: 0x039F, 0x50: 0x03A0, 0x51: 0x0398, 0x52: 0x03A1,
    0x53: 0x03A3, 0x54: 0x03A4, 0x55: 0x03A5, 0x56: 0x03C2, 0x57: 0x03A9, 0x58: 0x039E,
    0x59: 0x03A8, 0x5A: 0x0396, 0x5B: 0x005B, 0x5C: 0x2234, 0x5D: 0x005D, 0x5E: 0x22A5,
    0x5F: 0x005F, 0x60: 0x203E,
    0x61: 0x03B1, 0x62: 0x03B2, 0x63: 0x03C7, 0x64: 0x03B4, 0x65: 0x03B5, 0x66: 0x03C6,
    0x67: 0x03B3, 0x68: 0x03B7, 0x69: 0x03B9, 0x6A: 0x03D5, 0x6B: 0x03BA, 0x6C: 0x03BB,
    0x6D: 0x03BC, 0x6E: 0x03BD, 0x6F: 0x03BF, 0x70: 0x03C0, 0x71: 0x03B8, 0x72: 0x03C1,
    0x73: 0x03C3, 0x74: 0x03C4, 0x75: 0x03C5, 0x76: 0x03D6, 0x77: 0x03C9, 0x78: 0x03BE,
    0x79: 0x03C8, 0x7A: 0x03B6, 0x7B: 0x007B, 0x7C: 0x007C, 0x7D: 0x007D, 0x7E: 0x223C,
    0xA0: 0x20AC, 0xA1: 0x03D2, 0xA2: 0x2032, 0xA3: 0x2264, 0xA4: 0x2044, 0xA5: 0x221E,
    0xA6: 0x0192, 0xA7: 0x2663, 0xA8: 0x2666, 0xA9: 0x2665, 0xAA: 0x2660, 0xAB: 0x2194,
    0xAC: 0x2190, 0xAD: 0x2191, 0xAE: 0x2192, 0xAF: 0x2193, 0xB0: 0x00B0, 0xB1: 0x00B1,
    0xB2: 0x2033, 0xB3: 0x2265, 0xB4: 0x00D7, 0xB5: 0x221D, 0xB6: 0x2202, 0xB7: 0x2022,
    0xB8: 0x00F7, 0xB9: 0x2260, 0xBA: 0x2261, 0xBB: 0x2248, 0xBC: 0x2026, 0xBD: 0x23D0,
    0xBE: 0x23AF, 0xBF: 0x21B5, 0xC0: 0x2135, 0xC1: 0x2111, 0xC2: 0x211C, 0xC3: 0x2118,
    0xC4: 0x2297, 0xC5: 0x2295, 0xC6: 0x2205, 0xC7: 0x2229, 0xC8: 0x222A, 0xC9: 0x2283,
    0xCA: 0x2287, 0xCB: 0x2284, 0xCC: 0x2282, 0xCD: 0x2286, 0xCE: 0x2208, 0xCF: 0x2209,
    0xD0: 0x2220, 0xD1: 0x2207, 0xD2: 0x00AE, 0xD3: 0x00A9, 0xD4: 0x2122, 0xD5: 0x220F,
    0xD6: 0x221A, 0xD7: 0x22C5, 0xD8: 0x00AC, 0xD9: 0x2227, 0xDA: 0x2228, 0xDB: 0x21D4,
    0xDC: 0x21D0, 0xDD: 0x21D1, 0xDE: 0x21D2, 0xDF: 0x21D3, 0xE0: 0x25CA, 0xE1: 0x2329,
    0xE2: 0x00AE, 0xE3: 0x00A9, 0xE4: 0x2122, 0xE5: 0x2211, 0xE6: 0x239B, 0xE7: 0x239C,
    0xE8: 0x239D, 0xE9: 0x23A1, 0xEA: 0x23A2, 0xEB: 0x23A3, 0xEC: 0x23A7, 0xED: 0x23A8,
    0xEE: 0x23A9, 0xEF: 0x23AA, 0xF1: 0x232A, 0xF2: 0x222B, 0xF3: 0x2320, 0xF4: 0x23AE,
    0xF5: 0x2321, 0xF6: 0x239E, 0xF7: 0x239F, 0xF8: 0x23A0, 0xF9: 0x23A4, 0xFA: 0x23A5,
    0xFB: 0x23A6, 0xFC: 0x23AB, 0xFD: 0x23AC, 0xFE: 0x23AD,
}
SYMBOL.update({b: b for b in range(0x20)})
SYMBOL.update({b: b for b in range(0x30, 0x3A)})

REPLACEMENT = 0xFFFD
LEAD = 0xFFFF  # in a double-byte page's byte table: the byte begins a pair
TRAIL_FIRST, TRAIL_LAST = 0x40, 0xFE
TRAIL_COUNT = TRAIL_LAST - TRAIL_FIRST + 1


def decode(codec, data):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return REPLACEMENT
    if len(text) != 1 or ord(text) > 0xFFFF:
        return REPLACEMENT
    return ord(text)


def single_table(codec):
    return [decode(codec, bytes([b])) for b in range(256)]


def double_tables(codec):
    """The byte table (LEAD for a lead byte) and the rows of pairs, each of
    TRAIL_COUNT values for the trail bytes 0x40 to 0xFE, in lead order."""
    table = single_table(codec)
    rows = []
    for lead in range(0x81, 0xFF):
        row = [decode(codec, bytes([lead, t])) for t in range(TRAIL_FIRST, TRAIL_LAST + 1)]
        if any(v != REPLACEMENT for v in row):
            table[lead] = LEAD
            rows.append((lead, row))
    return table, rows


def utf8_entry(value):
    """A character's UTF-8 bytes, padded with zeros to three, and their count."""
    data = list(chr(value).encode("utf-8"))
    return data + [0] * (3 - len(data)) + [len(data)]


def array_lines(values, per_line=12):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + " ".join("0x%04X," % v for v in values[i:i + per_line]))
    return out


def header():
    names = [n for n, _, _ in SINGLE] + [n for n, _, _ in DOUBLE] + ["CodePageSymbol"]
    lines = [
        "// Generated by make_codepages.py from Python's codecs; do not edit.",
        "//",
        "// The code pages of the RTF filter's UTF-8 reading: each maps a byte, or",
        "// a lead and a trail byte on the double-byte pages, to its UTF-16 value.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace lexivo::rtf {",
        "",
        "// CodePageNone: no code page chosen yet.",
        "enum CodePage : std::uint8_t {",
        "    CodePageNone = 0,",
    ]
    lines += ["    %s," % n for n in names]
    lines += [
        "    codePageCount,",
        "};",
        "",
        "inline constexpr CodePage firstDoubleBytePage = %s;" % DOUBLE[0][0],
        "inline constexpr CodePage lastDoubleBytePage = %s;" % DOUBLE[-1][0],
        "// In byteValues of a double-byte page: the byte begins a pair.",
        "inline constexpr std::uint16_t leadByteValue = 0x%04X;" % LEAD,
        "inline constexpr std::uint32_t trailFirst = 0x%02X;" % TRAIL_FIRST,
        "inline constexpr std::uint32_t trailCount = %d;" % TRAIL_COUNT,
        "",
        "// Each page's value of every byte; U+FFFD where the page has none.",
        "extern const std::uint16_t byteValues[codePageCount][256];",
        "",
        "// The UTF-8 bytes of every byte of each single-byte page but Symbol, as",
        "// utf8Bytes[page][byte]: up to three bytes, then their count.",
        "extern const std::uint8_t utf8Bytes[firstDoubleBytePage][256][4];",
        "",
        "// The pairs of a double-byte page: pairRow[page - firstDoubleBytePage][lead]",
        "// is 1 + the row in pairValues of the lead byte, or 0; a row holds the",
        "// values of the trail bytes trailFirst to trailFirst + trailCount - 1.",
        "extern const std::uint16_t pairRow[lastDoubleBytePage - firstDoubleBytePage + 1][256];",
        "extern const std::uint16_t pairValues[][trailCount];",
        "",
        "// The page of an RTF code-page number (\\ansicpg, \\cpg), CodePageNone for",
        "// one without a table.",
        "CodePage codePageOfNumber(std::int32_t number);",
        "",
        "// The page of an \\fcharset number, CodePageNone for the ANSI and default",
        "// sets (0 and 1), which take the document's page, and for sets without a table.",
        "CodePage codePageOfCharset(std::int32_t charset);",
        "",
        "}  // namespace lexivo::rtf",
        "",
    ]
    return "\n".join(lines)


def source():
    lines = [
        "// Generated by make_codepages.py from Python's codecs; do not edit.",
        '#include "filters/rtf/rtf_codepages.h"',
        "",
        "namespace lexivo::rtf {",
        "",
        "const std::uint16_t byteValues[codePageCount][256] = {",
        "    {},  // CodePageNone",
    ]
    doubles = []
    for name, _, codec in SINGLE:
        lines.append("    {  // %s" % name)
        lines += ["    " + l for l in array_lines(single_table(codec))]
        lines.append("    },")
    for name, _, codec in DOUBLE:
        table, rows = double_tables(codec)
        doubles.append((name, rows))
        lines.append("    {  // %s" % name)
        lines += ["    " + l for l in array_lines(table)]
        lines.append("    },")
    lines.append("    {  // CodePageSymbol")
    lines += ["    " + l for l in array_lines([SYMBOL.get(b, REPLACEMENT) for b in range(256)])]
    lines += ["    },", "};", ""]

    lines.append("const std::uint8_t utf8Bytes[firstDoubleBytePage][256][4] = {")
    lines.append("    {},  // CodePageNone")
    for name, _, codec in SINGLE:
        lines.append("    {  // %s" % name)
        encoded = [utf8_entry(v) for v in single_table(codec)]
        for i in range(0, 256, 4):
            lines.append("        " + " ".join(
                "{0x%02X, 0x%02X, 0x%02X, %d}," % tuple(e) for e in encoded[i:i + 4]))
        lines.append("    },")
    lines += ["};", ""]

    lines.append("const std::uint16_t pairRow[lastDoubleBytePage - firstDoubleBytePage + 1][256] = {")
    index = []
    row_number = 0
    for name, rows in doubles:
        slots = [0] * 256
        for lead, _ in rows:
            row_number += 1
            slots[lead] = row_number
        index.append((name, slots))
    for name, slots in index:
        lines.append("    {  // %s" % name)
        lines += ["    " + l for l in array_lines(slots)]
        lines.append("    },")
    lines += ["};", ""]

    lines.append("const std::uint16_t pairValues[][trailCount] = {")
    for name, rows in doubles:
        for lead, row in rows:
            lines.append("    {  // %s lead 0x%02X" % (name, lead))
            lines += ["    " + l for l in array_lines(row)]
            lines.append("    },")
    lines += ["};", ""]

    numbers = sorted([(n, name) for name, n, _ in SINGLE + DOUBLE])
    lines += ["CodePage codePageOfNumber(std::int32_t number) {", "    switch (number) {"]
    for n, name in numbers:
        lines.append("    case %d:" % n)
        lines.append("        return %s;" % name)
    lines += ["    default:", "        return CodePageNone;", "    }", "}", ""]

    by_number = {n: name for name, n, _ in SINGLE + DOUBLE}
    lines += ["CodePage codePageOfCharset(std::int32_t charset) {", "    switch (charset) {"]
    for charset, number in CHARSETS:
        lines.append("    case %d:" % charset)
        lines.append("        return %s;" % by_number[number])
    lines += ["    case 2:", "        return CodePageSymbol;"]
    lines += ["    default:", "        return CodePageNone;", "    }", "}", ""]
    lines += ["}  // namespace lexivo::rtf", ""]
    return "\n".join(lines)


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    folder = rest[0] if rest else os.path.dirname(os.path.abspath(__file__))
    files = {"rtf_codepages.h": header(), "rtf_codepages.cpp": source()}
    stale = []
    for name, text in files.items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, encoding="utf-8", newline="") as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
    for path in stale:
        print("%s is not what make_codepages.py writes; run it again" % path, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
