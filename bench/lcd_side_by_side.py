#!/usr/bin/env python3
"""The LCD look side by side: off, soft and strong, one tick after Egg Catch's
man moves (the tick the golden table pins), as docs/lcd_look.png (a part of
the screen enlarged twice) and docs/lcd_look_screens.png (the whole screens).

usage: bench/lcd_side_by_side.py BUILD_DIR [OUT_DIR]   (default OUT_DIR: docs)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

LEVELS = ("off", "soft", "strong")
TICK = 101
CROP = (150, 128, 180, 130)  # x, y, width, height: the man and where he was
GAP = 8


def read_png(path):
    """RGB rows of a non-interlaced 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    at, idat, width, height, channels = 8, b"", 0, 0, 3
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise SystemExit(f"{path}: not 8-bit RGB")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        rows.append(bytes(line[x * channels + c] for x in range(width) for c in range(3)))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + row for row in rows)
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def side_by_side(pictures, scale):
    """Pictures (width, height, rows) in a row, `scale` times, white between."""
    height = max(p[1] for p in pictures) * scale
    rows = []
    for y in range(height):
        row = b""
        for i, (w, h, picture) in enumerate(pictures):
            source = picture[min(y // scale, h - 1)]
            row += b"".join(source[x * 3:x * 3 + 3] * scale for x in range(w))
            if i + 1 < len(pictures):
                row += b"\xff" * (GAP * 3)
        rows.append(row)
    return len(rows[0]) // 3, height, rows


def main():
    build = os.path.abspath(sys.argv[1])
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs")
    source = os.path.dirname(os.path.abspath(__file__))
    screens = []
    with tempfile.TemporaryDirectory() as work:
        for level in LEVELS:
            shot = os.path.join(work, level + ".png")
            subprocess.run([os.path.join(build, "shell", "qvplay"), "--headless", "--ticks", str(TICK), "--input",
                            os.path.join(source, "..", "tests", "games", "golden", "eggcatch.txt"), "--shot",
                            f"{TICK}:{shot}", "--lcd", level, os.path.join(build, "run", "roms", "Egg Catch.qvr")],
                           check=True, cwd=work)
            screens.append(read_png(shot))
    x, y, w, h = CROP
    crops = [(w, h, [row[x * 3:(x + w) * 3] for row in rows[y:y + h]]) for _, _, rows in screens]
    write_png(os.path.join(out, "lcd_look.png"), *side_by_side(crops, 2))
    write_png(os.path.join(out, "lcd_look_screens.png"), *side_by_side(screens, 1))


if __name__ == "__main__":
    main()
