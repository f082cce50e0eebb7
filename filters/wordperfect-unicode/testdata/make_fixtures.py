#!/usr/bin/env python3
"""Writes the WordPerfect fixtures of this folder from the formats' layouts:
WordPerfect 6 (16-byte header, one index block, the document area), 5.1
(16-byte header, no prefix) and 4.2 (no header at all). Run it from
anywhere; it writes beside itself."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def wp6(area, minor=1):
    # The index block: its own header entry, counting itself as the one index.
    index = struct.pack('<BBHHII', 0x02, 0x00, 1, 0, 0, 0)
    start = 16 + len(index)
    header = b'\xffWPC' + struct.pack('<I', start) + bytes([1, 10, 2, minor]) + struct.pack('<HH', 0, 16)
    return header + index + area


def wp5(area, minor=1):
    return b'\xffWPC' + struct.pack('<I', 16) + bytes([1, 10, 0, minor]) + struct.pack('<HH', 0, 0) + area


def x6(number, charset):  # a WordPerfect 6 extended character
    return bytes([0xF0, number, charset, 0xF0])


def x5(number, charset):  # a WordPerfect 5 extended character
    return bytes([0xC0, number, charset, 0xC0])


def words6(text):  # blanks as WordPerfect 6 writes them
    return text.encode('ascii').replace(b' ', b'\x80')


def group5(code, sub, data):  # a WordPerfect 5 variable-length function
    size = struct.pack('<H', len(data) + 4)
    return bytes([code, sub]) + size + data + size + bytes([sub, code])


def note5(endnote, number, text):  # a footnote or an endnote and its text
    if endnote:
        data = bytes([0]) + struct.pack('<H', number) + bytes(4) + text
    else:  # no additional pages: one page number, then nine bytes
        data = bytes([0]) + struct.pack('<H', number) + bytes([0]) + bytes(11) + text
    return group5(0xD6, 1 if endnote else 0, data)


def header5(sub, text):  # a header (0, 1) or footer (2, 3) on every page
    return group5(0xD5, sub, bytes(7) + bytes([0x7F]) + bytes(10) + text)


HRT6 = b'\xcc'
HRT5 = b'\x0a'

FIXTURES = {
    # Accents, typographic quotes and dashes, Greek, symbols, Cyrillic.
    'wp6-characters.wpd': wp6(
        words6('Caf') + x6(41, 1) + words6(' au lait, ') + x6(32, 4) + words6('quoted') + x6(31, 4)
        + words6(' and ') + x6(29, 4) + words6('single') + x6(28, 4) + HRT6
        + words6('en ') + x6(33, 4) + words6(' em ') + x6(34, 4) + words6(' dashes') + HRT6
        + words6('Greek ') + x6(1, 8) + x6(3, 8) + x6(7, 8) + words6(', symbols ') + x6(1, 6)
        + x6(19, 6) + words6(', Cyrillic ') + x6(9, 10) + x6(1, 10) + HRT6),
    # A writer that stored every blank as 0x20.
    'wp6-blanks.wpd': wp6(b'This essay can be adapted' + HRT6 + b'to any length.' + HRT6),
    # ASCII only: the byte reading gives the same words.
    'wp6-ascii.wpd': wp6(words6('Plain text in WordPerfect 6, with punctuation: (a) and [b].') + HRT6
                         + words6('A second paragraph.') + HRT6),
    'wp5-characters.wpd': wp5(
        b'Caf' + x5(41, 1) + b' au lait, ' + x5(32, 4) + b'quoted' + x5(31, 4) + HRT5
        + b'Greek ' + x5(1, 8) + x5(3, 8) + x5(7, 8) + b' and en ' + x5(33, 4) + b' dash' + HRT5),
    # A header and a footer (left out), a footnote and an endnote.
    'wp5-notes.wpd': wp5(
        header5(0, b'Running head') + header5(2, b'Page foot') + b'Body' + note5(False, 1, b'Note one.')
        + b' after' + HRT5 + b'More' + note5(True, 2, b'End note.') + HRT5),
    # Bold on and off (0x9D, 0x9C), a tab, hard returns.
    'wp42-text.wpd': b'WordPerfect 4.2 text with \x9dbold\x9c words\x0aand a\ttab.\x0a',
}


def main():
    for name, data in FIXTURES.items():
        with open(os.path.join(HERE, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
