#!/usr/bin/env python3
"""Writes the application icon of draw_images.py as PNG files for a desktop
icon theme: OUTDIR/NxN/apps/NAME.png for each size given.
  icon_png.py OUTDIR NAME SIZE...
The pixels are those of the icon drawing at that size; the files carry no
time stamp, so the same drawing gives the same bytes."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_images import icon_image  # noqa: E402


def png_bytes(img):
    """An 8-bit RGBA PNG of img (rows of (r, g, b, a) tuples)."""
    height, width = len(img), len(img[0])
    raw = b"".join(b"\0" + b"".join(bytes(px) for px in row) for row in img)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: icon_png.py OUTDIR NAME SIZE...\n")
        return 2
    outdir, name = argv[1], argv[2]
    for size in (int(s) for s in argv[3:]):
        folder = os.path.join(outdir, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png_bytes(icon_image(size)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
