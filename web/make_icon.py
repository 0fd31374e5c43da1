#!/usr/bin/env python3
# Draws qvplay's icon, a small handheld with an LCD showing a man and an
# egg, from one table of shapes: icon.svg for the browser's tab, and
# icon-192.png and icon-512.png for the web app manifest; with --hicolor, the
# desktop's icon in the hicolor theme's layout (NxN/apps/qvplay.png and
# scalable/apps/qvplay.svg), which the window takes its icon from too. The
# pictures are committed; run this again after changing the table.
#   make_icon.py [--out web] [--hicolor desktop/icons/hicolor]
import argparse
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
VIEW = 64  # the table's units: the icon is VIEW × VIEW
SIZES = (192, 512)
DESKTOP_SIZES = (16, 32, 48, 64, 128, 256)
SAMPLES = 4  # a pixel's coverage: SAMPLES × SAMPLES points inside it

# Drawn in order, each over the ones before: ("rect", x, y, width, height,
# corner radius, colour) and ("circle", centre x, centre y, radius, colour).
SHAPES = [
    ("rect", 0, 0, 64, 64, 14, "#2a2448"),      # the tile, the page's header colour
    ("rect", 3, 16, 58, 32, 11, "#4a4270"),     # the handheld
    ("rect", 16.5, 19.5, 31, 25, 2.5, "#0a0910"),  # the frame round the LCD
    ("rect", 18.5, 21.5, 27, 21, 1, "#a3b88c"),    # the LCD
    ("circle", 26, 31, 2.2, "#26301f"),         # the man's head
    ("rect", 24, 33.5, 4, 6.5, 1, "#26301f"),   # his body
    ("rect", 21, 34, 3, 1.6, 0.6, "#26301f"),   # his arms, up to catch
    ("rect", 28, 34, 3, 1.6, 0.6, "#26301f"),
    ("circle", 38, 26, 2.6, "#26301f"),         # the egg, falling
    ("rect", 6.5, 30.5, 8, 3, 0.8, "#27233b"),  # the d-pad
    ("rect", 9, 28, 3, 8, 0.8, "#27233b"),
    ("circle", 55, 29.5, 2.4, "#8eeeee"),       # the face buttons
    ("circle", 51.5, 34.5, 2.4, "#f0c040"),
]


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def svg():
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {VIEW} {VIEW}">']
    for shape in SHAPES:
        if shape[0] == "rect":
            _, x, y, width, height, radius, fill = shape
            lines.append(f'  <rect x="{x}" y="{y}" width="{width}" height="{height}" rx="{radius}" fill="{fill}"/>')
        else:
            _, x, y, radius, fill = shape
            lines.append(f'  <circle cx="{x}" cy="{y}" r="{radius}" fill="{fill}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


# Whether the point (x, y), in the table's units, lies inside the shape.
def inside(shape, x, y):
    if shape[0] == "rect":
        _, left, top, width, height, radius, _ = shape
        if x < left or y < top or x > left + width or y > top + height:
            return False
        nearest_x = min(max(x, left + radius), left + width - radius)
        nearest_y = min(max(y, top + radius), top + height - radius)
    else:
        _, nearest_x, nearest_y, radius, _ = shape
    return (x - nearest_x) ** 2 + (y - nearest_y) ** 2 <= radius * radius


def bounds(shape):
    if shape[0] == "rect":
        return shape[1], shape[2], shape[1] + shape[3], shape[2] + shape[4]
    _, x, y, radius, _ = shape
    return x - radius, y - radius, x + radius, y + radius


# The icon at `size` × `size` pixels: rows of straight RGBA.
def raster(size):
    scale = size / VIEW
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for shape in SHAPES:
        red, green, blue = colour(shape[-1])
        left, top, right, bottom = bounds(shape)
        for py in range(max(0, int(top * scale)), min(size, int(bottom * scale) + 1)):
            for px in range(max(0, int(left * scale)), min(size, int(right * scale) + 1)):
                covered = sum(inside(shape, (px + dx) / scale, (py + dy) / scale) for dx in offsets for dy in offsets)
                if not covered:
                    continue
                alpha = covered / (SAMPLES * SAMPLES)
                pixel = pixels[py * size + px]
                under = pixel[3] * (1 - alpha)
                total = alpha + under
                for channel, value in enumerate((red, green, blue)):
                    pixel[channel] = (value * alpha + pixel[channel] * under) / total
                pixel[3] = total
    rows = []
    for y in range(size):
        row = bytearray([0])  # the row's PNG filter: none
        for pixel in pixels[y * size:(y + 1) * size]:
            row += bytes(round(value) for value in pixel[:3]) + bytes([round(pixel[3] * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raster(size), 9)) +
            chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description="Draws qvplay's icon.")
    parser.add_argument("--out", default=HERE)
    parser.add_argument("--hicolor", help="write the desktop's icons into this theme folder instead")
    args = parser.parse_args()
    if args.hicolor:
        files = [(f"{size}x{size}/apps/qvplay.png", png(size)) for size in DESKTOP_SIZES]
        files.append(("scalable/apps/qvplay.svg", svg().encode()))
        for name, data in files:
            path = os.path.join(args.hicolor, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(data)
        return
    with open(os.path.join(args.out, "icon.svg"), "w", encoding="utf-8") as file:
        file.write(svg())
    for size in SIZES:
        with open(os.path.join(args.out, f"icon-{size}.png"), "wb") as file:
            file.write(png(size))


if __name__ == "__main__":
    main()
