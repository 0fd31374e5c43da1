# Drawing helpers for Egg Catch's panel: shapes as signed distance functions,
# LCD segments rendered as dark ink with a faint shadow on transparent, an RGB
# canvas for the printed background, a stroke lettering, and a PNG writer.
# Standard library only.
import math
import struct
import zlib

# ---------------------------------------------------------------------------
# Shapes: a distance function (negative inside) and a bounding box.


class Shape:
    def __init__(self, distance, box):
        self.distance = distance
        self.box = box  # x0, y0, x1, y1

    def __or__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: min(a(x, y), b(x, y)), union_box(self.box, other.box))

    def __sub__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.box)

    def __and__(self, other):
        a, b = self.distance, other.distance
        return Shape(lambda x, y: max(a(x, y), b(x, y)), intersect_box(self.box, other.box))

    def grown(self, amount):
        d = self.distance
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: d(x, y) - amount, (x0 - amount, y0 - amount, x1 + amount, y1 + amount))

    def moved(self, dx, dy):
        d = self.distance
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: d(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))

    def mirrored(self, axis):
        """Reflected in the vertical line x = axis."""
        d = self.distance
        x0, y0, x1, y1 = self.box
        return Shape(lambda x, y: d(2 * axis - x, y), (2 * axis - x1, y0, 2 * axis - x0, y1))

    def rotated(self, cx, cy, degrees):
        """Turned clockwise (on screen) about (cx, cy)."""
        d = self.distance
        a = math.radians(degrees)
        c, s = math.cos(a), math.sin(a)

        def distance(x, y):
            u, v = x - cx, y - cy
            return d(cx + u * c + v * s, cy - u * s + v * c)
        x0, y0, x1, y1 = self.box
        corners = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
        xs, ys = [], []
        for px, py in corners:
            u, v = px - cx, py - cy
            xs.append(cx + u * c - v * s)
            ys.append(cy + u * s + v * c)
        return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def union_box(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def intersect_box(a, b):
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def union(*shapes):
    result = shapes[0]
    for shape in shapes[1:]:
        result = result | shape
    return result


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry, degrees=0.0):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)

    def distance(x, y):
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        k = math.hypot(u / rx, v / ry)
        if k < 1e-9:
            return -min(rx, ry)
        gradient = math.hypot(u / (rx * rx), v / (ry * ry)) / k
        return (k - 1) / gradient
    r = max(rx, ry)
    return Shape(distance, (cx - r, cy - r, cx + r, cy + r))


def egg(cx, cy, rx, ry, degrees=0.0):
    """An egg standing on its round end when unturned: the upper half taller."""
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)

    def distance(x, y):
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        top = v < 0
        ex, ey = (rx * 0.92, ry * 1.25) if top else (rx, ry)
        k = math.hypot(u / ex, v / ey)
        if k < 1e-9:
            return -min(ex, ey)
        gradient = math.hypot(u / (ex * ex), v / (ey * ey)) / k
        return (k - 1) / gradient
    r = max(rx, ry * 1.25)
    return Shape(distance, (cx - r, cy - r, cx + r, cy + r))


def segment_distance(x, y, ax, ay, bx, by):
    ex, ey = bx - ax, by - ay
    wx, wy = x - ax, y - ay
    length = ex * ex + ey * ey
    t = 0.0 if length == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / length))
    return math.hypot(wx - ex * t, wy - ey * t)


def capsule(ax, ay, bx, by, r):
    return Shape(lambda x, y: segment_distance(x, y, ax, ay, bx, by) - r,
                 (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))


def polyline(points, r):
    return union(*[capsule(a[0], a[1], b[0], b[1], r) for a, b in zip(points, points[1:])])


def polygon(points):
    n = len(points)

    def distance(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            best = min(best, segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return Shape(distance, (x0, y0, x1, y1))


def arc(cx, cy, r, width, start, end):
    """Part of a ring from angle start to end (degrees, clockwise from east)."""
    mid = math.radians((start + end) / 2)
    half = math.radians(abs(end - start) / 2)

    def distance(x, y):
        angle = math.atan2(y - cy, x - cx) - mid
        angle = (angle + math.pi) % (2 * math.pi) - math.pi
        if abs(angle) <= half:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        best = float("inf")
        for edge in (mid - half, mid + half):
            ex, ey = cx + r * math.cos(edge), cy + r * math.sin(edge)
            best = min(best, math.hypot(x - ex, y - ey) - width / 2)
        return best
    return Shape(distance, (cx - r - width, cy - r - width, cx + r + width, cy + r + width))


# ---------------------------------------------------------------------------
# Lettering: capitals as strokes on a 4 × 6 grid.

STROKES = {
    "A": [[(0, 6), (0, 1.5), (1.5, 0), (2.5, 0), (4, 1.5), (4, 6)], [(0, 3.5), (4, 3.5)]],
    "B": [[(0, 3), (0, 0), (3, 0), (4, 0.8), (4, 2.2), (3, 3), (0, 3), (0, 6), (3, 6), (4, 5.2), (4, 3.8), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5), (2.2, 3.5)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3.2), (4, 0), (4, 6)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 0.8), (4, 2.2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "V": [[(0, 0), (0, 2.5), (2, 6), (4, 2.5), (4, 0)]],
    "-": [[(0.5, 3), (3.5, 3)]],
}


def text_width(text, unit):
    """Width in pixels of text drawn with letters 4 units wide, 2 apart."""
    return (len(text) * 6 - 2) * unit


def lettering(text, left, top, unit, weight):
    """The strokes of `text` with its grid's top-left at (left, top)."""
    shapes = []
    x = left
    for ch in text:
        for stroke in STROKES.get(ch, []):
            points = [(x + px * unit, top + py * unit) for px, py in stroke]
            shapes.append(polyline(points, weight / 2))
        x += 6 * unit
    return union(*shapes)


# ---------------------------------------------------------------------------
# LCD segments: ink with antialiased edges over a faint offset shadow,
# alpha held to the five levels the run-length images show.

INK = (30, 34, 33)
SHADOW = (40, 48, 44)
SHADOW_OFFSET = (2, 2)
ALPHA_LEVELS = (0, 64, 128, 192, 255)


def coverage(distance):
    return min(1.0, max(0.0, 0.5 - distance))


def quantised(alpha):
    return min(ALPHA_LEVELS, key=lambda level: abs(level - alpha))


class Sprite:
    """RGBA pixels of one segment and where it sits on the panel."""

    def __init__(self, left, top, width, height, rgba):
        self.left, self.top, self.width, self.height, self.rgba = left, top, width, height, rgba


def render_segment(shape):
    sx, sy = SHADOW_OFFSET
    x0 = int(math.floor(shape.box[0])) - 2
    y0 = int(math.floor(shape.box[1])) - 2
    x1 = int(math.ceil(shape.box[2])) + 2 + sx
    y1 = int(math.ceil(shape.box[3])) + 2 + sy
    width, height = x1 - x0, y1 - y0
    pixels = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            ink = coverage(shape.distance(x + 0.5, y + 0.5))
            shade = coverage(shape.distance(x + 0.5 - sx, y + 0.5 - sy)) * 0.25
            alpha = ink + shade * (1 - ink)
            if alpha <= 0:
                pixels.append((0, 0, 0, 0))
                continue
            colour = tuple(round((INK[i] * ink + SHADOW[i] * shade * (1 - ink)) / alpha) for i in range(3))
            pixels.append(colour + (quantised(alpha * 255),))
    # Crop to the pixels that show.
    rows = [r for r in range(height) if any(p[3] for p in pixels[r * width:(r + 1) * width])]
    cols = [c for c in range(width) if any(pixels[r * width + c][3] for r in range(height))]
    if not rows:
        raise ValueError("a segment with no ink")
    r0, r1, c0, c1 = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
    rgba = bytearray()
    for r in range(r0, r1):
        for c in range(c0, c1):
            rgba.extend(pixels[r * width + c])
    return Sprite(x0 + c0, y0 + r0, c1 - c0, r1 - r0, bytes(rgba))


# ---------------------------------------------------------------------------
# The printed background: an RGB canvas painted with shapes.


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [list(colour) for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        p = self.pixels[y * self.width + x]
        for i in range(3):
            p[i] += (colour[i] - p[i]) * min(1.0, alpha)

    def get(self, x, y):
        return tuple(self.pixels[y * self.width + x])

    def fill(self, shape, paint, alpha=1.0):
        """paint: a colour, or a function of (x, y) giving one."""
        x0, y0, x1, y1 = shape.box
        for y in range(max(0, int(y0) - 2), min(self.height, int(math.ceil(y1)) + 2)):
            for x in range(max(0, int(x0) - 2), min(self.width, int(math.ceil(x1)) + 2)):
                c = coverage(shape.distance(x + 0.5, y + 0.5))
                if c > 0:
                    self.blend(x, y, paint(x, y) if callable(paint) else paint, c * alpha)

    def rgb_bytes(self):
        out = bytearray()
        for p in self.pixels:
            out.extend(max(0, min(255, round(v))) for v in p)
        return bytes(out)


# ---------------------------------------------------------------------------
# PNG writing: 8-bit RGB or RGBA, filter 0 on every row, one zlib stream.


def png_bytes(width, height, data, alpha):
    channels = 4 if alpha else 3
    stride = width * channels
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(data[y * stride:(y + 1) * stride])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_png(path, width, height, data, alpha):
    with open(path, "wb") as out:
        out.write(png_bytes(width, height, data, alpha))
