#!/usr/bin/env python3
"""Renders the application icons from icon.svg (Debian's rsvg-convert, librsvg2-bin) and
writes the Windows-style icon.ico: seven 32-bit images of 16, 24, 32, 48, 64, 128 and 256 px,
each a bitmap with its alpha channel and an AND mask (set where a pixel is transparent).

    python3 icons/make_icons.py                 # icons/32x32.png, 128x128.png, 128x128@2x.png, icon.ico
    python3 icons/make_icons.py --fixtures DIR  # the small test icons of the window-icon tests
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNGS = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}


def render(size, out_path):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", "-o", out_path,
                    os.path.join(HERE, "icon.svg")], check=True)


def read_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes) to rows of bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def ico_image(size, rows, keep_alpha=True):
    """One icon image: BITMAPINFOHEADER (height doubled), BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour, mask = bytearray(), bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a if keep_alpha else 0))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def write_ico(path, images):
    """images: list of (size, image bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(body))
        body += image
    with open(path, "wb") as f:
        f.write(out + body)


def make_icons():
    with tempfile.TemporaryDirectory() as tmp:
        for name, size in PNGS.items():
            render(size, os.path.join(HERE, name))
        images = []
        for size in ICO_SIZES:
            png = os.path.join(tmp, "%d.png" % size)
            render(size, png)
            width, height, rows = read_png_rgba(png)
            assert width == size and height == size
            images.append((size, ico_image(size, rows)))
        write_ico(os.path.join(HERE, "icon.ico"), images)


def fixture_rows(size):
    """A pattern the tests can recompute: red = 8x, green = 8y, blue = 200, and the lower-left
    triangle (x < y) transparent (alpha 0), the rest alpha 255 - x."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            row += bytes(((8 * x) & 0xFF, (8 * y) & 0xFF, 200, 0 if x < y else 255 - x))
        rows.append(bytes(row))
    return rows


def make_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    for name, keep_alpha in (("with_alpha.ico", True), ("mask_only.ico", False)):
        write_ico(os.path.join(folder, name),
                  [(size, ico_image(size, fixture_rows(size), keep_alpha)) for size in (16, 32)])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--fixtures":
        make_fixtures(sys.argv[2])
    else:
        make_icons()
