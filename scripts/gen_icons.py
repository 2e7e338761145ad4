#!/usr/bin/env python3
"""Draws the project's icons and writes them as .ico files.

  resources/archive16.ico  32x32, 16 colours: the archive look (programs, DLLs)
  resources/pakdoc.ico     32x32 and 48x48, 32-bit: a ".pak" document
  resources/kzndoc.ico     32x32 and 48x48, 32-bit: a ".kzn" (song information) document
  resources/viewer.ico     32x32, 16 colours: the crate under a magnifying glass (the viewer)

Run it again after changing a drawing; the output is deterministic.
Usage: gen_icons.py [OUTPUT_DIR]   (default: resources/ beside this script's parent)
"""

import os
import struct
import sys

# The 16-colour palette every 4-bit icon uses (the classic VGA colours).
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_YELLOW, GREY, SILVER, YELLOW, WHITE, MAROON = 0, 3, 8, 7, 11, 15, 1


class Canvas:
    """RGBA pixels, (0, 0) at the top left; None is transparent."""

    def __init__(self, size):
        self.size = size
        self.px = [[None] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.size, y1 + 1)):
            for x in range(max(0, x0), min(self.size, x1 + 1)):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def disc(self, cx, cy, rx, ry, colour):
        for y in range(self.size):
            for x in range(self.size):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                    self.px[y][x] = colour


def archive_icon():
    """A strapped crate with a label: 32x32 in palette indexes."""
    c = Canvas(32)
    c.rect(3, 9, 28, 29, DARK_YELLOW)       # body
    c.rect(1, 5, 30, 10, YELLOW)            # lid
    c.frame(1, 5, 30, 10, BLACK)
    c.frame(3, 10, 28, 29, BLACK)
    c.rect(14, 5, 17, 29, GREY)             # strap over lid and body
    c.frame(14, 5, 17, 29, BLACK)
    c.rect(7, 16, 12, 22, WHITE)            # label
    c.frame(7, 16, 12, 22, BLACK)
    c.rect(8, 18, 11, 18, MAROON)
    c.rect(8, 20, 10, 20, MAROON)
    c.rect(20, 14, 25, 14, YELLOW)          # highlights on the boards
    c.rect(20, 20, 25, 20, YELLOW)
    c.rect(20, 26, 25, 26, YELLOW)
    return c


def viewer_icon():
    """The archive crate with a magnifying glass over it: 32x32 in palette indexes."""
    c = archive_icon()
    c.disc(19, 13, 8.5, 8.5, BLACK)         # the glass's rim
    c.disc(19, 13, 6.5, 6.5, 14)            # the lens (cyan)
    c.rect(15, 9, 16, 10, WHITE)            # a glint
    for i in range(8):                      # the handle, down to the left
        c.rect(11 - i - 1, 19 + i, 12 - i, 20 + i, BLACK)
    return c


def document(size, accent, glyph):
    """A page with a folded corner, an accent band and a glyph, in RGBA."""
    c = Canvas(size)
    s = size / 32.0
    left, right, top, bottom = int(5 * s), int(26 * s), int(2 * s), int(29 * s)
    fold = int(7 * s)
    white, edge, shade = (255, 255, 255, 255), (64, 64, 64, 255), (200, 200, 200, 255)
    c.rect(left, top, right, bottom, white)
    for i in range(fold):                   # cut the corner, draw the fold
        c.rect(right - fold + 1 + i, top, right, top + i, None)
        c.rect(right - fold, top + i, right - fold + i, top + i, shade)
    c.rect(left, top, right - fold, top, edge)
    c.rect(left, bottom, right, bottom, edge)
    c.rect(left, top, left, bottom, edge)
    c.rect(right, top + fold, right, bottom, edge)
    for i in range(fold + 1):
        c.px[top + i][right - fold + i] = edge
    c.rect(right - fold, top + fold, right, top + fold, edge)
    c.rect(right - fold, top, right - fold, top + fold, edge)
    c.rect(left + 1, int(22 * s), right - 1, int(26 * s), accent)  # accent band
    glyph(c, s)
    return c


def box_glyph(c, s):
    brown, light, dark = (176, 120, 40, 255), (230, 180, 80, 255), (60, 40, 10, 255)
    c.rect(int(9 * s), int(11 * s), int(21 * s), int(19 * s), brown)
    c.rect(int(8 * s), int(8 * s), int(22 * s), int(11 * s), light)
    c.frame(int(8 * s), int(8 * s), int(22 * s), int(11 * s), dark)
    c.frame(int(9 * s), int(11 * s), int(21 * s), int(19 * s), dark)
    c.rect(int(14 * s), int(8 * s), int(16 * s), int(19 * s), (110, 110, 110, 255))


def note_glyph(c, s):
    ink = (90, 30, 140, 255)
    c.disc(10 * s, 18 * s, 3.2 * s, 2.4 * s, ink)     # note heads
    c.disc(17 * s, 16 * s, 3.2 * s, 2.4 * s, ink)
    c.rect(int(12.5 * s), int(10 * s), int(13.5 * s), int(18 * s), ink)  # stems
    c.rect(int(19.5 * s), int(8 * s), int(20.5 * s), int(16 * s), ink)
    c.rect(int(12.5 * s), int(8 * s), int(20.5 * s), int(10 * s), ink)  # beam


def bmp_4bit(canvas):
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in VGA)
    xor = b""
    mask = b""
    for y in reversed(range(n)):                      # bottom-up rows
        row = canvas.px[y]
        nibbles = [0 if p is None else p for p in row]
        xor += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, n, 2))
        bits = "".join("1" if p is None else "0" for p in row)
        mask += int(bits, 2).to_bytes(n // 8, "big") + b"\0" * ((4 - n // 8 % 4) % 4)
    return header + palette + xor + mask


def bmp_32bit(canvas):
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b""
    mask = b""
    for y in reversed(range(n)):
        row = canvas.px[y]
        for p in row:
            r, g, b, a = p if p is not None else (0, 0, 0, 0)
            pixels += struct.pack("BBBB", b, g, r, a)
        bits = "".join("1" if p is None else "0" for p in row)
        mask += int(bits, 2).to_bytes((n + 7) // 8, "big")
        mask += b"\0" * ((4 - ((n + 7) // 8) % 4) % 4)
    return header + pixels + mask


def ico(images):
    """images: list of (size, colour_count, bit_count, bmp_bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data),
                           offset + len(body))
        body += data
    return out + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    os.makedirs(out, exist_ok=True)
    files = {
        "archive16.ico": ico([(32, 16, 4, bmp_4bit(archive_icon()))]),
        "viewer.ico": ico([(32, 16, 4, bmp_4bit(viewer_icon()))]),
        "pakdoc.ico": ico([(n, 0, 32, bmp_32bit(document(n, (40, 90, 200, 255), box_glyph)))
                           for n in (32, 48)]),
        "kzndoc.ico": ico([(n, 0, 32, bmp_32bit(document(n, (150, 60, 190, 255), note_glyph)))
                           for n in (32, 48)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
