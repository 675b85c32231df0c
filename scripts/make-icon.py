#!/usr/bin/env python3
"""Writes the programs' icon: a page with a folded corner and lines indented as a re-indented
file's are, at 16, 24, 32, 48 and 256 pixels, in one .ico file.

Each size is drawn from the same shapes, their edges put on whole pixels, and every pixel gets
the share of it they cover (sampled on a grid within the pixel): only the fold's diagonal is
smoothed, and the small sizes stay sharp without a hand-drawn copy of each.
The small sizes are stored as bitmaps, the largest as PNG, as Windows expects them.

    scripts/make-icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)

PAPER = (255, 255, 255)
EDGE = (70, 82, 96)
FOLD = (208, 216, 226)
TAG = (214, 96, 38)
LINE = (44, 120, 200)

# The page: its corner folded at the top right, in units of the icon's side.
LEFT, TOP, RIGHT, BOTTOM, FOLD_SIZE = 0.17, 0.05, 0.83, 0.95, 0.2
# The lines: nesting depth, then length in units; each starts with a short tag mark. The
# smallest sizes have room for fewer.
LINES = ((0, 0.46), (1, 0.36), (2, 0.28), (2, 0.22), (1, 0.30), (0, 0.40))
SHORT_LINES = ((0, 0.46), (1, 0.36), (1, 0.30), (0, 0.40))


class Shapes:
    """The shapes at one size, their edges on whole pixels so that the small sizes stay sharp."""

    def __init__(self, size):
        px = lambda units: round(units * size)
        self.left, self.top, self.right, self.bottom = px(LEFT), px(TOP), px(RIGHT), px(BOTTOM)
        self.fold = max(3, px(FOLD_SIZE))
        self.edge = max(1, px(0.02))
        lines = LINES if size >= 24 else SHORT_LINES
        first = self.top + self.fold + max(1, px(0.04))
        pitch = max(2, (self.bottom - self.edge - max(1, px(0.04)) - first) // len(lines))
        bar = max(1, pitch // 2)
        indent = max(1, px(0.09))
        mark = max(1, px(0.06))
        gap = max(1, px(0.02))
        self.bars = []
        for row, (depth, length) in enumerate(lines):
            top = first + row * pitch
            start = self.left + self.edge + max(1, px(0.08)) + depth * indent
            self.bars.append((start, top, start + mark, top + bar, TAG))
            self.bars.append((start + mark + gap, top, min(start + px(length), self.right - self.edge - 1),
                              top + bar, LINE))

    def colour_at(self, x, y):
        """The colour at (x, y) in pixels, or None outside the shapes."""
        if not (self.left <= x < self.right and self.top <= y < self.bottom):
            return None
        fx = self.right - self.fold
        if x >= fx and y < self.top + self.fold:
            # The folded flap below the diagonal from the fold's top left to its bottom right;
            # above it the corner is cut off.
            inside = ((y - self.top) - (x - fx)) / 1.414
            if inside < 0:
                return None
            on_edge = inside < self.edge or x < fx + self.edge or y >= self.top + self.fold - self.edge
            return EDGE if on_edge else FOLD
        if (x < self.left + self.edge or x >= self.right - self.edge or y < self.top + self.edge or
                y >= self.bottom - self.edge):
            return EDGE
        for left, top, right, bottom, colour in self.bars:
            if left <= x < right and top <= y < bottom:
                return colour
        return PAPER


def render(size):
    """The icon at size by size pixels, as rows of (r, g, b, a) from the top."""
    grid = 4
    shapes = Shapes(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(grid):
                for sx in range(grid):
                    c = shapes.colour_at(px + (sx + 0.5) / grid, py + (sy + 0.5) / grid)
                    if c is None:
                        continue
                    covered += 1
                    for i in range(3):
                        total[i] += c[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(t / covered) for t in total) + (round(255 * covered / (grid * grid)),))
        rows.append(row)
    return rows


def bitmap(rows):
    """An icon entry as a device-independent bitmap: its header (twice the height, for the mask),
    the pixels bottom row first, then an empty mask, the alpha channel being what counts."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/make-icon.py OUTPUT.ico")
    images = [png(render(s)) if s >= 256 else bitmap(render(s)) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
