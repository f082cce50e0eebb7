#!/usr/bin/env python3
"""Draws the program's pictures: the button glyphs (BMP, a normal and a
disabled image side by side, light gray 192,192,192 as the see-through
colour) and the application icon (ICO, 16x16 and 32x32, 32-bit with alpha).
Run it in this folder to write the files again."""
import struct

GRAY = (192, 192, 192)


def canvas(w, h, fill):
    return [[fill for _ in range(w)] for _ in range(h)]


def line(img, x0, y0, x1, y1, colour, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 4 + 1
    for i in range(steps + 1):
        t = i / steps
        x = x0 + (x1 - x0) * t
        y = y0 + (y1 - y0) * t
        for dx in range(width):
            for dy in range(width):
                xi, yi = int(round(x)) + dx, int(round(y)) + dy
                if 0 <= yi < len(img) and 0 <= xi < len(img[0]):
                    img[yi][xi] = colour


def disabled(img):
    """The disabled look: every drawn pixel becomes dark gray with a white
    highlight one pixel down and to the right."""
    h, w = len(img), len(img[0])
    out = canvas(w, h, GRAY)
    drawn = [[img[y][x] != GRAY for x in range(w)] for y in range(h)]
    for y in range(h):
        for x in range(w):
            if drawn[y][x] and y + 1 < h and x + 1 < w:
                out[y + 1][x + 1] = (255, 255, 255)
    for y in range(h):
        for x in range(w):
            if drawn[y][x]:
                out[y][x] = (128, 128, 128)
    return out


def side_by_side(a, b):
    return [ra + rb for ra, rb in zip(a, b)]


def write_bmp(name, img):
    h, w = len(img), len(img[0])
    row = (w * 3 + 3) & ~3
    data = b""
    for y in range(h - 1, -1, -1):
        r = b"".join(bytes((c[2], c[1], c[0])) for c in img[y])
        data += r + b"\0" * (row - w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + data)


def check_glyph():
    img = canvas(18, 18, GRAY)
    line(img, 3, 9, 7, 13, (0, 128, 0), 2)
    line(img, 7, 13, 14, 4, (0, 128, 0), 2)
    return img


def cross_glyph():
    img = canvas(18, 18, GRAY)
    line(img, 4, 4, 12, 12, (192, 0, 0), 2)
    line(img, 12, 4, 4, 12, (192, 0, 0), 2)
    return img


def icon_image(size):
    """A white page with a folded corner and a blue arrow leaving it."""
    s = size / 32.0
    clear = (0, 0, 0, 0)
    img = [[clear for _ in range(size)] for _ in range(size)]

    def px(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            img[y][x] = c

    left, top, right, bottom = int(4 * s), int(2 * s), int(22 * s), int(29 * s)
    fold = int(6 * s)
    black = (0, 0, 0, 255)
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:
                continue
            edge = y in (top, bottom) or x in (left, right) or x - (right - fold) == y - top
            px(x, y, black if edge else (255, 255, 255, 255))
    for y in range(top, top + fold + 1):
        px(right - fold, y, black)
    for x in range(right - fold, right + 1):
        px(x, top + fold, black)
    for i, y in enumerate(range(int(11 * s), int(24 * s), max(2, int(4 * s)))):
        for x in range(left + max(2, int(3 * s)), right - max(2, int(3 * s))):
            px(x, y, (96, 96, 96, 255))
    blue = (0, 64, 192, 255)
    cy = int(21 * s)
    for x in range(int(14 * s), int(30 * s)):
        for d in range(-max(1, int(1.5 * s)), max(1, int(1.5 * s)) + 1):
            px(x, cy + d, blue)
    tip = int(30 * s)
    for i in range(int(7 * s)):
        for y in range(cy - i, cy + i + 1):
            px(tip - int(7 * s) + (int(7 * s) - i), y, blue)
    return img


def ico_entry(img):
    size = len(img)
    pixels = b""
    for y in range(size - 1, -1, -1):
        pixels += b"".join(bytes((c[2], c[1], c[0], c[3])) for c in img[y])
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for y in range(size - 1, -1, -1):
        bits = 0
        row = b""
        for x in range(size):
            bits = (bits << 1) | (1 if img[y][x][3] == 0 else 0)
            if x % 8 == 7:
                row += bytes((bits,))
                bits = 0
        mask += row + b"\0" * (mask_row - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                       0, 0, 0, 0)
    return info + pixels + mask


def write_ico(name, images):
    entries = [ico_entry(i) for i in images]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for img, data in zip(images, entries):
        size = len(img)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(name, "wb") as f:
        f.write(out + b"".join(entries))


if __name__ == "__main__":
    ok = check_glyph()
    write_bmp("ok_glyph.bmp", side_by_side(ok, disabled(ok)))
    cancel = cross_glyph()
    write_bmp("cancel_glyph.bmp", side_by_side(cancel, disabled(cancel)))
    write_ico("assocdump.ico", [icon_image(32), icon_image(16)])
