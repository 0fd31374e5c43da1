#!/usr/bin/env python3
# Helper of the RetroArch test: a screenshot (an 8-bit RGB or RGBA PNG, as
# RetroArch writes them) is not blank: its pixels have at least 8 colours.
#   screenshot_check.py SHOT.png
import struct
import sys
import zlib


def rows(path):
    """The PNG's rows of pixels, unfiltered, and the bytes of a pixel."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG")
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if header is None:
        sys.exit("a PNG without its header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit("a PNG of a kind this check does not read")
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(idat)
    previous = bytearray(stride)
    unfiltered = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        unfiltered.append(row)
        previous = row
    return unfiltered, step


def main():
    pixels, step = rows(sys.argv[1])
    colours = {bytes(row[x:x + 3]) for row in pixels for x in range(0, len(row), step)}
    if len(colours) < 8:
        sys.exit("the screenshot is blank: %d colours" % len(colours))


main()
