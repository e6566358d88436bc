#!/usr/bin/env python3
"""Draws the application icon: a magnifying glass over a yellow folder on a dark blue tile.

Usage: python3 app/icon_art.py data/icons

Writes, under the given folder, the freedesktop.org hicolor theme layout:
  hicolor/32x32/apps/ID.png     the designed icon: 32 x 32, 16 colours (indexed, no smoothing)
  hicolor/NxN/apps/ID.png       N = 16, 24, 48, 64, 128, 256: full colour, smoothed edges
  hicolor/scalable/apps/ID.svg  the same shapes as a vector drawing
Plain Python only (no imaging packages); every file is fully determined by the shapes below.
"""
import os
import struct
import sys
import zlib

APP_ID = "io.github.vexilo.Vexilo"

# The motif on a 32-unit grid, back to front. Colours are the window's own: the form's dark
# blue (0x00552211), the title panel's yellow, the radio groups' blue-grey.
TILE = (17, 34, 85)
TILE_EDGE = (85, 102, 136)
FOLDER_DARK = (176, 128, 0)
FOLDER = (255, 204, 0)
FOLDER_LIGHT = (255, 238, 120)
RING = (224, 232, 240)
RING_DARK = (96, 112, 136)
LENS = (136, 187, 238)
GLINT = (255, 255, 255)
HANDLE = (40, 40, 48)

SHAPES = [
    ("roundrect", (1, 1, 31, 31, 6), TILE_EDGE),
    ("roundrect", (2, 2, 30, 30, 5), TILE),
    # folder: tab, then body, each with a darker rim
    ("roundrect", (4, 7, 14, 12, 1.5), FOLDER_DARK),
    ("roundrect", (4, 9.5, 24, 25, 1.5), FOLDER_DARK),
    ("roundrect", (5, 8, 13, 12, 1), FOLDER),
    ("roundrect", (5, 10.5, 23, 24, 1), FOLDER),
    ("rect", (5, 10.5, 23, 12.5), FOLDER_LIGHT),
    # magnifying glass: handle, ring, lens, glint
    ("capsule", (23.5, 22.5, 28, 27.5, 2.0), HANDLE),
    ("circle", (19, 18, 7.5), RING_DARK),
    ("circle", (19, 18, 6.5), RING),
    ("circle", (19, 18, 4.8), LENS),
    ("circle", (17, 16, 1.6), GLINT),
]

SIZES = (16, 24, 32, 48, 64, 128, 256)


def inside(kind, p, x, y):
    if kind == "rect":
        x0, y0, x1, y1 = p
        return x0 <= x < x1 and y0 <= y < y1
    if kind == "roundrect":
        x0, y0, x1, y1, r = p
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "circle":
        cx, cy, r = p
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "capsule":
        x0, y0, x1, y1, hw = p
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= hw * hw
    raise ValueError(kind)


def render(size, samples):
    """RGBA rows; `samples` x `samples` points per pixel (1: the pixel's centre only)."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for kind, p, c in SHAPES:
                        if inside(kind, p, x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = samples * samples
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(255 * acc[3] / n)))
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, colour_type, bit_depth, rows, extra=b""):
    raw = b"".join(b"\0" + r for r in rows)
    data = (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)) +
            extra +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_16_colour(path):
    """The designed icon: 32 x 32, each pixel one of at most 16 palette entries."""
    rgba = render(32, 1)
    palette = [(0, 0, 0, 0)]
    for _, _, c in SHAPES:
        if c + (255,) not in palette:
            palette.append(c + (255,))
    assert len(palette) <= 16, len(palette)
    palette += [(0, 0, 0, 255)] * (16 - len(palette))
    rows = []
    for r in rgba:
        indices = [palette.index(tuple(r[i:i + 4])) for i in range(0, len(r), 4)]
        rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, 32, 2)))
    plte = png_chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
    trns = png_chunk(b"tRNS", bytes(c[3] for c in palette))
    write_png(path, 32, 32, 3, 4, rows, plte + trns)


def svg():
    def colour(c):
        return "#%02x%02x%02x" % c

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">']
    for kind, p, c in SHAPES:
        if kind == "rect":
            x0, y0, x1, y1 = p
            parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                         % (x0, y0, x1 - x0, y1 - y0, colour(c)))
        elif kind == "roundrect":
            x0, y0, x1, y1, r = p
            parts.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
                         % (x0, y0, x1 - x0, y1 - y0, r, colour(c)))
        elif kind == "circle":
            cx, cy, r = p
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (cx, cy, r, colour(c)))
        elif kind == "capsule":
            x0, y0, x1, y1, hw = p
            parts.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g" '
                         'stroke-linecap="round"/>' % (x0, y0, x1, y1, colour(c), 2 * hw))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    base = os.path.join(sys.argv[1], "hicolor")
    for size in SIZES:
        folder = os.path.join(base, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, APP_ID + ".png")
        if size == 32:
            write_16_colour(path)
        else:
            write_png(path, size, size, 6, 8, render(size, 8 if size <= 48 else 4))
    folder = os.path.join(base, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
