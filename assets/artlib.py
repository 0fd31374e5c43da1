# Drawing helpers for the menu's pictures: an RGB canvas with antialiased
# shapes, our own dot-matrix and segment lettering, PNG reading and writing.
# Standard library only, so the pictures can be drawn again on any machine.
import math
import struct
import zlib

MAGENTA = (255, 0, 255)  # the menu's colour key: these pixels are transparent


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Canvas:
    """Floating-point RGB pixels, row-major; `key` marks colour-key pixels."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(colour) for _ in range(width * height)]
        self.key = [False] * (width * height)

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        p = self.pixels[y * self.width + x]
        if alpha >= 1:
            p[0], p[1], p[2] = colour[0], colour[1], colour[2]
        else:
            for i in range(3):
                p[i] += (colour[i] - p[i]) * alpha
        self.key[y * self.width + x] = False

    def key_outside(self, distance):
        """Turns every pixel whose centre lies more than half outside the
        shape into the colour key; the antialiased edge keeps its blend."""
        for y in range(self.height):
            for x in range(self.width):
                if distance(x + 0.5, y + 0.5) > 0.0:
                    self.set_key(x, y)

    def get(self, x, y):
        return tuple(self.pixels[y * self.width + x])

    def set_key(self, x, y):
        self.pixels[y * self.width + x] = list(MAGENTA)
        self.key[y * self.width + x] = True

    # Shapes are drawn from signed distance functions: coverage is how far a
    # pixel centre lies inside the edge, which gives one-pixel antialiasing.
    def fill_sdf(self, box, distance, paint, alpha=1.0):
        x0, y0, x1, y1 = (int(math.floor(box[0])) - 1, int(math.floor(box[1])) - 1,
                          int(math.ceil(box[2])) + 1, int(math.ceil(box[3])) + 1)
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                d = distance(x + 0.5, y + 0.5)
                coverage = min(1.0, max(0.0, 0.5 - d))
                if coverage > 0:
                    colour = paint(x, y) if callable(paint) else paint
                    self.blend(x, y, colour, coverage * alpha)

    def rounded_rect(self, x0, y0, x1, y1, radius, paint, alpha=1.0):
        self.fill_sdf((x0, y0, x1, y1), rounded_rect_distance(x0, y0, x1, y1, radius), paint, alpha)

    def rounded_frame(self, x0, y0, x1, y1, radius, width, paint, alpha=1.0):
        outer = rounded_rect_distance(x0, y0, x1, y1, radius)
        inner = rounded_rect_distance(x0 + width, y0 + width, x1 - width, y1 - width, max(0, radius - width))
        self.fill_sdf((x0, y0, x1, y1), lambda x, y: max(outer(x, y), -inner(x, y)), paint, alpha)

    def circle(self, cx, cy, r, paint, alpha=1.0):
        self.fill_sdf((cx - r, cy - r, cx + r, cy + r),
                      lambda x, y: math.hypot(x - cx, y - cy) - r, paint, alpha)

    def polygon(self, points, paint, alpha=1.0):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill_sdf((min(xs), min(ys), max(xs), max(ys)), polygon_distance(points), paint, alpha)

    def vertical_gradient(self, x0, y0, x1, y1, stops):
        for y in range(max(0, y0), min(self.height, y1)):
            t = (y - y0) / max(1, (y1 - y0 - 1))
            colour = gradient_at(stops, t)
            for x in range(max(0, x0), min(self.width, x1)):
                self.blend(x, y, colour, 1.0)

    def glow(self, cx, cy, radius, colour, strength):
        for y in range(max(0, int(cy - radius)), min(self.height, int(cy + radius) + 1)):
            for x in range(max(0, int(cx - radius)), min(self.width, int(cx + radius) + 1)):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / radius
                if d < 1:
                    self.blend(x, y, colour, strength * (1 - d) ** 2)

    def paste(self, other, left, top):
        for y in range(other.height):
            for x in range(other.width):
                if not other.key[y * other.width + x]:
                    self.blend(left + x, top + y, other.get(x, y), 1.0)

    def crop(self, x0, y0, width, height):
        out = Canvas(width, height)
        for y in range(height):
            for x in range(width):
                out.pixels[y * width + x] = list(self.get(x0 + x, y0 + y))
        return out

    def scaled(self, width, height):
        """Box-filtered resize (area average), for thumbnails."""
        out = Canvas(width, height)
        sx = self.width / width
        sy = self.height / height
        for y in range(height):
            ya, yb = y * sy, (y + 1) * sy
            for x in range(width):
                xa, xb = x * sx, (x + 1) * sx
                total = [0.0, 0.0, 0.0]
                weight = 0.0
                for yy in range(int(ya), min(self.height, int(math.ceil(yb)))):
                    wy = min(yb, yy + 1) - max(ya, yy)
                    for xx in range(int(xa), min(self.width, int(math.ceil(xb)))):
                        w = wy * (min(xb, xx + 1) - max(xa, xx))
                        p = self.pixels[yy * self.width + xx]
                        for i in range(3):
                            total[i] += p[i] * w
                        weight += w
                out.pixels[y * width + x] = [c / weight for c in total]
        return out


def gradient_at(stops, t):
    t = min(1.0, max(0.0, t))
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / max(1e-9, t1 - t0))
    return stops[-1][1]


def rounded_rect_distance(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - radius
    return distance


def polygon_distance(points):
    def distance(x, y):
        best = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return distance


# ---------------------------------------------------------------------------
# Lettering: a 5 × 7 capital font, and the lower-case letters of the title
# on a 5 × 9 grid (two rows of descender). Each lit cell is drawn as a dot.

CAPITALS = {
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "D": "####.|#...#|#...#|#...#|#...#|#...#|####.",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####",
    "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.",
    "J": "..###|...#.|...#.|...#.|...#.|#..#.|.##..",
    "K": "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",
    "N": "#...#|##..#|#.#.#|#..##|#...#|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.",
    "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "Q": ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.",
    "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.",
    "V": "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",
    "W": "#...#|#...#|#...#|#.#.#|#.#.#|##.##|#...#",
    "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "Y": "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..",
    "Z": "#####|....#|...#.|..#..|.#...|#....|#####",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",
    "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####",
    "3": "####.|....#|....#|.###.|....#|....#|####.",
    "4": "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.",
    "5": "#####|#....|####.|....#|....#|#...#|.###.",
    "6": ".###.|#....|#....|####.|#...#|#...#|.###.",
    "7": "#####|....#|...#.|..#..|.#...|.#...|.#...",
    "8": ".###.|#...#|#...#|.###.|#...#|#...#|.###.",
    "9": ".###.|#...#|#...#|.####|....#|....#|.###.",
    " ": ".....|.....|.....|.....|.....|.....|.....",
    "/": "....#|....#|...#.|..#..|.#...|#....|#....",
    "-": ".....|.....|.....|.###.|.....|.....|.....",
    ".": ".....|.....|.....|.....|.....|.##..|.##..",
    ":": ".....|.##..|.##..|.....|.##..|.##..|.....",
    "&": ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#",
    "'": "..#..|..#..|.#...|.....|.....|.....|.....",
    "+": ".....|..#..|..#..|#####|..#..|..#..|.....",
    ",": ".....|.....|.....|.....|.##..|..#..|.#...",
}

TITLE_LETTERS = {
    "q": ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#",
    "v": ".....|.....|#...#|#...#|#...#|.#.#.|..#..|.....|.....",
    "p": ".....|.....|####.|#...#|#...#|#...#|####.|#....|#....",
    "l": ".##..|..#..|..#..|..#..|..#..|..#..|.###.|.....|.....",
    "a": ".....|.....|.###.|....#|.####|#...#|.####|.....|.....",
    "y": ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###.",
}


def glyph_rows(font, char):
    return font[char].split("|")


def text_width(text, cell, font=CAPITALS):
    return len(text) * 6 * cell - cell


def draw_dot_text(canvas, text, left, top, cell, paint, font=CAPITALS, dot=None, unlit=None, radius=None):
    """Each lit cell becomes a rounded dot of `dot` pixels in a `cell` grid;
    `unlit` (colour, alpha) draws the dark cells too, like an LCD matrix."""
    dot = dot if dot is not None else max(1, cell - 1)
    radius = radius if radius is not None else (dot / 3 if dot > 2 else 0)
    for index, char in enumerate(text):
        rows = glyph_rows(font, char)
        gx = left + index * 6 * cell
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                x, y = gx + c * cell, top + r * cell
                if bit == "#":
                    canvas.rounded_rect(x, y, x + dot, y + dot, radius, paint)
                elif unlit is not None:
                    canvas.rounded_rect(x, y, x + dot, y + dot, radius, unlit[0], unlit[1])


def draw_pixel_text(canvas, text, left, top, colour, alpha=1.0, font=CAPITALS):
    """Plain one-pixel lettering, crisp at the screen's own size."""
    for index, char in enumerate(text):
        for r, row in enumerate(glyph_rows(font, char)):
            for c, bit in enumerate(row):
                if bit == "#":
                    canvas.blend(left + index * 6 + c, top + r, colour, alpha)


# Seven-segment digits, as on the handhelds' clocks: segments a to g.
SEGMENTS = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg",
    "5": "acdfg", "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def _bar(a, b, centre, t, horizontal):
    """A segment: a hexagon from a to b along its axis, t thick."""
    h = t / 2
    points = [(a, 0), (a + h, -h), (b - h, -h), (b, 0), (b - h, h), (a + h, h)]
    if horizontal:
        return [(p, centre + q) for p, q in points]
    return [(centre + q, p) for p, q in points]


def draw_segment_digit(canvas, digit, left, top, width, height, thickness, lit, unlit):
    t, gap = thickness, 1.0
    x_left, x_right = left + t / 2, left + width - t / 2
    y_top, y_mid, y_bottom = top + t / 2, top + height / 2, top + height - t / 2
    bars = {
        "a": _bar(x_left + gap, x_right - gap, y_top, t, True),
        "g": _bar(x_left + gap, x_right - gap, y_mid, t, True),
        "d": _bar(x_left + gap, x_right - gap, y_bottom, t, True),
        "f": _bar(y_top + gap, y_mid - gap, x_left, t, False),
        "b": _bar(y_top + gap, y_mid - gap, x_right, t, False),
        "e": _bar(y_mid + gap, y_bottom - gap, x_left, t, False),
        "c": _bar(y_mid + gap, y_bottom - gap, x_right, t, False),
    }
    on = SEGMENTS.get(digit, "")
    for name, points in bars.items():
        if name in on:
            canvas.polygon(points, lit)
        elif unlit is not None:
            canvas.polygon(points, unlit[0], unlit[1])


# ---------------------------------------------------------------------------
# Output. The menu is shown on a 16-bit (RGB565) screen, which would band the
# gradients; an ordered dither down to 5-6-5 levels keeps them smooth there.

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def rgb_bytes(canvas, dither565):
    out = bytearray()
    for y in range(canvas.height):
        out.append(0)  # filter: none
        for x in range(canvas.width):
            index = y * canvas.width + x
            if canvas.key[index]:
                out += bytes(MAGENTA)
                continue
            p = canvas.pixels[index]
            if not dither565:
                out += bytes(int(min(255, max(0, round(v)))) for v in p)
                continue
            threshold = (BAYER4[y & 3][x & 3] + 0.5) / 16
            for channel, bits in ((0, 5), (1, 6), (2, 5)):
                top = (1 << bits) - 1
                level = int(min(top, max(0, math.floor(p[channel] / 255 * top + threshold))))
                value = (level << (8 - bits)) | (level >> (2 * bits - 8))
                # Never let a dithered pixel turn into the colour key by chance.
                out.append(value)
            if tuple(out[-3:]) == MAGENTA:
                out[-2] = 4
    return bytes(out)


def _chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, canvas, dither565=False):
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)
    data = zlib.compress(rgb_bytes(canvas, dither565), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", data) + _chunk(b"IEND", b""))


def write_ppm(path, canvas):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (canvas.width, canvas.height))
        f.write(bytes(int(min(255, max(0, round(v)))) for p in canvas.pixels for v in p))


def read_png(path):
    """8-bit grey, RGB or RGBA PNG, not interlaced, into a Canvas (alpha over black)."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        payload = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour_type)
    if depth != 8 or channels is None or interlace:
        raise ValueError(path + ": only 8-bit, non-interlaced grey, RGB or RGBA PNG files are read")
    raw = zlib.decompress(idat)
    stride = width * channels
    canvas = Canvas(width, height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(width):
            px = row[x * channels:(x + 1) * channels]
            if channels <= 2:
                rgb, alpha = [px[0]] * 3, (px[1] if channels == 2 else 255)
            else:
                rgb, alpha = list(px[:3]), (px[3] if channels == 4 else 255)
            canvas.pixels[y * width + x] = [v * alpha / 255 for v in rgb]
        previous = row
    return canvas
