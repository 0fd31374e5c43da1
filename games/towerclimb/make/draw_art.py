#!/usr/bin/env python3
# Draws Tower Climb's pictures: the tall two-screen handheld (background.png)
# and every LCD segment (dark ink on transparent), and writes layout.lua, the
# place of every segment, so the game and its printed ghosts always agree.
# usage: draw_art.py [OUT_DIR]   (default: the game folder, this folder's parent)
import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "assets"))

from artlib import CAPITALS, Canvas, hex_colour, mix, polygon_distance, rounded_rect_distance, write_png  # noqa: E402

# ---------------------------------------------------------------------------
# The handheld: two 480 × 272 halves joined by a hinge, so that each half is
# exactly one screen of the player when zoomed.

WIDTH, HEIGHT = 480, 560
HALF = 272
HINGE = 16
BOTTOM = HALF + HINGE           # first row of the bottom half
LCD_LEFT, LCD_RIGHT = 84, 396   # both LCDs
LCD_TOP, LCD_BOTTOM = 14, 258   # within a half

COLUMNS = 4
ROWS = 11                       # rows 0..5 on the bottom screen, 6..10 on the top one
LAST_BOTTOM_ROW = 5
COLUMN_LEFT, COLUMN_WIDTH = 120, 60
ROW_HEIGHT = 34
ROOF_TOP = 80                   # the parapet's top edge; the roof man stands on it
PAVEMENT_TOP = BOTTOM + LCD_TOP + 204   # the street under the bottom screen's six rows

# Glass the climber cannot hold on to: one string per row, row 0 first.
BLOCKED = [
    "....",
    "X...",
    "...X",
    ".X..",
    "..X.",
    "X...",
    "..X.",
    "X..X",
    ".X..",
    ".X..",
    "X..X",
]


def climbable():
    """Whether some way leads from the street (row 0, column 0) to the roof."""
    seen = {(0, 0)}
    todo = [(0, 0)]
    while todo:
        row, column = todo.pop()
        if row == ROWS - 1:
            return True
        for r, c in ((row + 1, column), (row - 1, column), (row, column - 1), (row, column + 1)):
            if 0 <= r < ROWS and 0 <= c < COLUMNS and BLOCKED[r][c] != "X" and (r, c) not in seen:
                seen.add((r, c))
                todo.append((r, c))
    return False


INK = hex_colour("1d2321")
LCD_BASE = hex_colour("c4ccb3")
SKY_BUILDINGS = hex_colour("b8c2ac")
CLOUD = hex_colour("d3d9c6")
FACADE = hex_colour("d9cdb1")
MORTAR = hex_colour("c9bb9c")
LEDGE = hex_colour("b3a47f")
GLASS = hex_colour("a9c5cb")
GLASS_SHINE = hex_colour("d6e6e6")
WINDOW_FRAME = hex_colour("8d9a93")
PARAPET = hex_colour("a2957b")
PAVEMENT = hex_colour("b6b8aa")
PAVEMENT_JOINT = hex_colour("a4a698")
BODY = hex_colour("33597a")
BODY_LIGHT = hex_colour("4a77a0")
BODY_DARK = hex_colour("223d55")
PRINT = hex_colour("efe5c9")
GOLD = hex_colour("d4a54a")
HINGE_COLOUR = hex_colour("1c2a38")
BACKDROP = hex_colour("0e1114")
BUTTON = hex_colour("b23a32")
PAD = hex_colour("1f2830")

GHOST = 0.065   # how dark an unlit segment shows through the LCD


def row_top(row):
    """Top edge of a facade row, in background pixels."""
    if row <= LAST_BOTTOM_ROW:
        return PAVEMENT_TOP - ROW_HEIGHT * (row + 1)
    return LCD_BOTTOM - ROW_HEIGHT * (row - LAST_BOTTOM_ROW)


def column_left(column):
    return COLUMN_LEFT + COLUMN_WIDTH * column


# ---------------------------------------------------------------------------
# Segments: coverage from signed distances, 4 × 4 samples a pixel, kept as one
# of the five alpha levels a run-length image holds.

class Ink:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.shapes = []   # (distance, sign): +1 adds ink, -1 cuts it away
        self.cached = None

    def add(self, distance):
        self.shapes.append((distance, 1))

    def cut(self, distance):
        self.shapes.append((distance, -1))

    def inside(self, x, y):
        lit = False
        for distance, sign in self.shapes:
            if distance(x, y) <= 0:
                lit = sign > 0
        return lit

    def alpha(self):
        """One value a pixel, 0 to 255, quantised to the five levels."""
        if self.cached is None:
            self.cached = self.render()
        return self.cached

    def render(self):
        out = []
        for y in range(self.height):
            for x in range(self.width):
                hits = 0
                for sy in range(4):
                    for sx in range(4):
                        if self.inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            hits += 1
                coverage = hits / 16
                level = round(coverage * 4)
                out.append((0, 64, 128, 192, 255)[level])
        return out


def capsule(ax, ay, bx, by, radius):
    ex, ey = bx - ax, by - ay
    length = ex * ex + ey * ey

    def distance(x, y):
        wx, wy = x - ax, y - ay
        t = 0.0 if length == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / length))
        return math.hypot(wx - ex * t, wy - ey * t) - radius
    return distance


def disc(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def box(x0, y0, x1, y1, radius=0.0):
    return rounded_rect_distance(x0, y0, x1, y1, radius)


def poly(points):
    return polygon_distance(points)


class Pose:
    """Figure coordinates through a transform: scale, mirror, rotation about
    a centre, then a shift into the picture."""

    def __init__(self, ink, scale=1.0, mirror_width=None, angle=0.0, centre=(0, 0), shift=(0, 0)):
        self.ink = ink
        self.scale = scale
        self.mirror_width = mirror_width
        self.angle = angle
        self.centre = centre
        self.shift = shift

    def point(self, x, y):
        if self.mirror_width is not None:
            x = self.mirror_width - x
        cx, cy = self.centre
        c, s = math.cos(self.angle), math.sin(self.angle)
        dx, dy = x - cx, y - cy
        x, y = cx + dx * c - dy * s, cy + dx * s + dy * c
        return x * self.scale + self.shift[0], y * self.scale + self.shift[1]

    def limb(self, points, radius, cut=False, grow=0.0):
        for a, b in zip(points, points[1:]):
            (ax, ay), (bx, by) = self.point(*a), self.point(*b)
            self.put(capsule(ax, ay, bx, by, radius * self.scale), cut, grow)

    def disc(self, x, y, radius, cut=False, grow=0.0):
        px, py = self.point(x, y)
        self.put(disc(px, py, radius * self.scale), cut, grow)

    def poly(self, points, cut=False, grow=0.0):
        self.put(poly([self.point(*p) for p in points]), cut, grow)

    def put(self, shape, cut, grow):
        """Adds the shape, or cuts it grown by `grow` pixels (a gap that
        keeps a shape apart from the ink behind it)."""
        if cut:
            self.ink.cut(lambda x, y: shape(x, y) - grow)
        else:
            self.ink.add(shape)


def draw_climber(pose, phase):
    """The climber from behind, hands and feet on the wall; phase 0 reaches up
    with the left hand, phase 1 with the right. A 26 × 30 figure."""
    p = pose
    p.disc(13, 5.5, 4.6)                                    # head
    p.poly([(8.2, 4.6), (17.8, 4.6), (17.2, 1.8), (13, 0.2), (8.8, 1.8)])  # helmet
    p.limb([(8.5, 3.4), (17.5, 3.4)], 0.5, cut=True)        # helmet rim
    p.poly([(8.6, 11), (17.4, 11), (16.4, 20), (9.6, 20)])  # body
    p.poly([(10.6, 12.6), (15.4, 12.6), (15.1, 17), (10.9, 17)], cut=True, grow=0.6)
    p.poly([(10.6, 12.6), (15.4, 12.6), (15.1, 17), (10.9, 17)])  # backpack
    up_hand = [(9.5, 12), (6, 7), (4.6, 1.6)]
    low_hand = [(16.5, 12), (21.5, 13.5), (23, 8.5)]
    up_leg = [(11, 19.5), (6, 22), (5.4, 27.2)]
    low_leg = [(15, 19.5), (17.2, 24.5), (17.6, 29.2)]
    if phase == 1:
        up_hand = [(26 - x, y) for x, y in up_hand]
        low_hand = [(26 - x, y) for x, y in low_hand]
        up_leg = [(26 - x, y) for x, y in up_leg]
        low_leg = [(26 - x, y) for x, y in low_leg]
    for limb in (up_hand, low_hand):
        p.limb(limb, 1.6)
    for limb in (up_leg, low_leg):
        p.limb(limb, 1.9)
    for limb in (up_hand, low_hand):
        p.disc(*limb[-1], 1.9)


def draw_cheering(pose):
    """The climber on the roof, both arms up. A 26 × 34 figure."""
    p = pose
    p.limb([(9.4, 15), (5.5, 9), (3.4, 2.6)], 1.6)
    p.limb([(16.6, 15), (20.5, 9), (22.6, 2.6)], 1.6)
    p.disc(3.2, 2.2, 2.0)
    p.disc(22.8, 2.2, 2.0)
    p.disc(13, 9, 4.6)
    p.poly([(8.2, 8.1), (17.8, 8.1), (17.2, 5.3), (13, 3.7), (8.8, 5.3)])
    p.limb([(8.5, 6.9), (17.5, 6.9)], 0.5, cut=True)
    p.poly([(8.6, 14.5), (17.4, 14.5), (16.4, 24), (9.6, 24)])
    p.limb([(11, 23.5), (9.2, 28.5), (7.6, 33)], 1.9)
    p.limb([(15, 23.5), (16.8, 28.5), (18.4, 33)], 1.9)


def draw_pot(pose, cut=False, grow=0.0):
    """A flowerpot with its plant, 18 × 18 upright; cut=True clears its
    outline, grown by `grow`, from the ink under it."""
    p = pose
    p.poly([(3, 9), (15, 9), (13.2, 17.4), (4.8, 17.4)], cut, grow)      # pot
    p.poly([(2.2, 8.2), (15.8, 8.2), (15.8, 10.6), (2.2, 10.6)], cut, grow)
    p.limb([(9, 8.5), (9, 4.5)], 0.9, cut, grow)                        # stem
    p.limb([(9, 6.6), (5, 4.6)], 1.2, cut, grow)                        # leaves
    p.limb([(9, 6.0), (12.6, 4.2)], 1.2, cut, grow)
    p.disc(9, 2.6, 2.4, cut, grow)                                      # flower
    if not cut:
        p.limb([(3.5, 11.6), (14.5, 11.6)], 0.45, cut=True)             # under the rim
        p.disc(9, 2.6, 0.8, cut=True)


def draw_splash():
    """A broken pot on the pavement, 34 × 12."""
    ink = Ink(34, 12)
    ink.add(poly([(2, 11.5), (7, 6), (10, 7), (8, 11.5)]))
    ink.add(poly([(11, 11.5), (13, 4), (18, 3), (21, 5), (22, 11.5)]))
    ink.add(poly([(24, 11.5), (27, 7), (31, 8), (32.5, 11.5)]))
    ink.cut(capsule(13.5, 8.5, 20.5, 8.5, 0.5))
    ink.add(capsule(20, 3.4, 26, 0.8, 0.9))              # the flower, thrown off
    ink.add(disc(27, 1.8, 1.6))
    ink.add(poly([(1, 4), (3, 2.5), (4, 4.5)]))           # flying shards
    ink.add(poly([(30, 3), (33, 1.5), (32.5, 4.2)]))
    return ink


def draw_roofman(lifting):
    """The grumpy caretaker on the roof, 40 × 36: a pot at his belly, or
    raised in one hand, ready to drop."""
    ink = Ink(40, 36)
    p = Pose(ink)
    p.disc(20, 14, 5.4)                                       # head
    p.poly([(13.4, 12), (26.6, 12), (25.5, 8.6), (20, 7.2), (14.5, 8.6)])  # cap
    p.limb([(13, 12.2), (28.5, 12.2)], 0.9)                   # peak
    p.limb([(17.8, 15.4), (22.2, 15.4)], 0.55, cut=True)      # scowl
    p.poly([(13, 20), (27, 20), (26, 31), (14, 31)])           # body
    p.limb([(20, 21.5), (20, 30)], 0.5, cut=True)              # overall's seam
    p.limb([(16.5, 31), (16, 35.2)], 2.2)                      # legs
    p.limb([(23.5, 31), (24, 35.2)], 2.2)
    if lifting:
        p.limb([(14, 21.5), (10, 25), (12.5, 29)], 1.7)       # a fist on the hip
        p.limb([(26, 21.5), (31.5, 17), (32.5, 10.5)], 1.7)
        pot = Pose(ink, scale=0.68, shift=(26.2, -0.4))
        draw_pot(pot, cut=True, grow=1.0)
        draw_pot(pot)
    else:
        p.limb([(14, 21.5), (10.5, 26.5), (13.5, 29.5)], 1.7)
        p.limb([(26, 21.5), (29.5, 26.5), (26.5, 29.5)], 1.7)
        pot = Pose(ink, scale=0.7, shift=(13.7, 20.6))
        draw_pot(pot, cut=True, grow=1.0)
        draw_pot(pot)
    return ink


def draw_miss_mark():
    """A small falling climber, 16 × 16."""
    ink = Ink(16, 16)
    pose = Pose(ink, scale=0.52, angle=math.pi, centre=(13, 15), shift=(1.3, 0.8))
    draw_cheering(pose)
    return ink


def bar(x0, y0, x1, y1):
    """A segment bar across its box, pointed at both ends."""
    if x1 - x0 >= y1 - y0:
        h = (y1 - y0) / 2
        cy = (y0 + y1) / 2
        return poly([(x0, cy), (x0 + h, y0), (x1 - h, y0), (x1, cy), (x1 - h, y1), (x0 + h, y1)])
    h = (x1 - x0) / 2
    cx = (x0 + x1) / 2
    return poly([(cx, y0), (x1, y0 + h), (x1, y1 - h), (cx, y1), (x0, y1 - h), (x0, y0 + h)])


def draw_bar(width, height):
    ink = Ink(width, height)
    ink.add(bar(0.3, 0.3, width - 0.3, height - 0.3))
    return ink


def draw_text(text, cell):
    """Our capital font as LCD ink, each lit cell a square."""
    width = len(text) * 6 * cell - cell
    ink = Ink(width, 7 * cell)
    for index, char in enumerate(text):
        for r, row in enumerate(CAPITALS[char].split("|")):
            for c, bit in enumerate(row):
                if bit == "#":
                    x, y = index * 6 * cell + c * cell, r * cell
                    ink.add(box(x, y, x + cell, y + cell))
    return ink


# The seven-segment digit: bars as (picture, x, y) within a 14 × 25 digit.
DIGIT_BARS = {
    "a": ("seg_h", 2, 0), "g": ("seg_h", 2, 10), "d": ("seg_h", 2, 20),
    "f": ("seg_v", 0, 2), "b": ("seg_v", 10, 2), "e": ("seg_v", 0, 12), "c": ("seg_v", 10, 12),
}
DIGIT_LEFTS = [314, 332, 350, 368]
DIGIT_TOP = 17


def pictures():
    """Every segment picture, by name."""
    out = {}
    for phase in (0, 1):
        ink = Ink(26, 30)
        draw_climber(Pose(ink), phase)
        out["climb_%d" % phase] = ink
    ink = Ink(26, 34)
    draw_cheering(Pose(ink))
    out["cheer"] = ink
    ink = Ink(18, 18)
    draw_pot(Pose(ink))
    out["pot_0"] = ink
    ink = Ink(18, 18)
    draw_pot(Pose(ink, angle=math.pi / 2, centre=(9, 9.5)))
    out["pot_1"] = ink
    out["splash"] = draw_splash()
    out["roofman"] = draw_roofman(False)
    out["roofman_lift"] = draw_roofman(True)
    out["miss"] = draw_miss_mark()
    out["seg_h"] = draw_bar(10, 5)
    out["seg_v"] = draw_bar(5, 11)
    out["hi"] = draw_text("HI", 2)
    out["gameover"] = draw_text("GAME OVER", 2)
    return out


def layout():
    """Every segment: kind → list of (picture, left, top), indexed as the game
    indexes them (climber and pot by row then column, from row 0)."""
    segments = {"climber": [], "pot": []}
    for row in range(ROWS):
        climbers, pots = [], []
        for column in range(COLUMNS):
            left, top = column_left(column), row_top(row)
            # No climber segment where the glass leaves nothing to hold.
            if BLOCKED[row][column] == "X":
                climbers.append(None)
            else:
                climbers.append(("climb_%d" % (row % 2), left + 17, top + 3))
            pots.append(("pot_%d" % (row % 2), left + 21, top + 1))
        segments["climber"].append(climbers)
        segments["pot"].append(pots)
    segments["cheer"] = [("cheer", column_left(c) + 17, ROOF_TOP - 34) for c in range(COLUMNS)]
    segments["roofman"] = [("roofman", column_left(c) + 10, ROOF_TOP - 36) for c in range(COLUMNS)]
    segments["roofman_lift"] = [("roofman_lift", column_left(c) + 10, ROOF_TOP - 36) for c in range(COLUMNS)]
    segments["splash"] = [("splash", column_left(c) + 13, PAVEMENT_TOP + 12) for c in range(COLUMNS)]
    segments["miss"] = [("miss", 96 + 22 * i, 21) for i in range(3)]
    segments["digits"] = [{name: (picture, left + x, DIGIT_TOP + y) for name, (picture, x, y) in DIGIT_BARS.items()}
                          for left in DIGIT_LEFTS]
    segments["hi"] = ("hi", 287, 23)
    segments["gameover"] = ("gameover", 166, 23)
    return segments


def each_segment(segments):
    for value in segments.values():
        yield from flatten(value)


def flatten(value):
    if value is None:
        return
    if isinstance(value, tuple):
        yield value
    elif isinstance(value, dict):
        for item in value.values():
            yield from flatten(item)
    else:
        for item in value:
            yield from flatten(item)


# ---------------------------------------------------------------------------
# The background.

def fill_rect(canvas, x0, y0, x1, y1, colour, alpha=1.0):
    for y in range(max(0, y0), min(canvas.height, y1)):
        for x in range(max(0, x0), min(canvas.width, x1)):
            canvas.blend(x, y, colour, alpha)


def draw_lcd_sky(canvas, top):
    """The LCD's printed sky and the far town beside the tower."""
    y0, y1 = top + LCD_TOP, top + LCD_BOTTOM
    fill_rect(canvas, LCD_LEFT, y0, LCD_RIGHT, y1, LCD_BASE)
    # Far buildings on both sides of the tower, pale.
    for x0, x1, height in ((LCD_LEFT, 98, 150), (98, 114, 110), (366, 380, 130), (380, LCD_RIGHT, 170)):
        fill_rect(canvas, x0, y1 - height, x1, y1, SKY_BUILDINGS)
        for wy in range(y1 - height + 8, y1 - 6, 14):
            for wx in range(x0 + 3, x1 - 4, 7):
                fill_rect(canvas, wx, wy, wx + 3, wy + 5, mix(SKY_BUILDINGS, LCD_BASE, 0.6))


def draw_clouds(canvas):
    for cx, cy, r in ((108, 60, 9), (120, 56, 11), (133, 61, 8), (352, 52, 8), (363, 48, 10), (375, 53, 7)):
        canvas.circle(cx, cy, r, CLOUD)


def draw_cell(canvas, row, column):
    x0, y0 = column_left(column), row_top(row)
    x1, y1 = x0 + COLUMN_WIDTH, y0 + ROW_HEIGHT
    fill_rect(canvas, x0, y0, x1, y1, FACADE)
    if BLOCKED[row][column] == "X":
        # A tall window: the climber finds nothing to hold on its glass.
        fill_rect(canvas, x0 + 7, y0 + 3, x1 - 7, y1 - 2, WINDOW_FRAME)
        fill_rect(canvas, x0 + 9, y0 + 5, x1 - 9, y1 - 4, GLASS)
        fill_rect(canvas, (x0 + x1) // 2 - 1, y0 + 5, (x0 + x1) // 2 + 1, y1 - 4, WINDOW_FRAME)
        for i in range(3):
            canvas.polygon([(x0 + 13 + 4 * i, y1 - 6), (x0 + 15 + 4 * i, y1 - 6),
                            (x0 + 25 + 4 * i, y0 + 7), (x0 + 23 + 4 * i, y0 + 7)], GLASS_SHINE)
        return
    # Bricks, then the ledge the climber stands on.
    for k, y in enumerate(range(y0 + 2, y1 - 4, 7)):
        fill_rect(canvas, x0, y, x1, y + 1, MORTAR)
        offset = 0 if (k + row) % 2 == 0 else 10
        for x in range(x0 + offset, x1, 20):
            fill_rect(canvas, x, y + 1, x + 1, min(y + 7, y1 - 4), MORTAR)
    fill_rect(canvas, x0, y1 - 4, x1, y1 - 1, LEDGE)


def draw_tower(canvas):
    for row in range(ROWS):
        for column in range(COLUMNS):
            draw_cell(canvas, row, column)
    # Pilasters at the tower's edges, over both screens.
    for x0 in (COLUMN_LEFT - 4, COLUMN_LEFT + COLUMNS * COLUMN_WIDTH):
        fill_rect(canvas, x0, row_top(ROWS - 1), x0 + 4, LCD_BOTTOM, LEDGE)
        fill_rect(canvas, x0, BOTTOM + LCD_TOP, x0 + 4, PAVEMENT_TOP, LEDGE)
    # The parapet.
    fill_rect(canvas, COLUMN_LEFT - 8, ROOF_TOP, COLUMN_LEFT + COLUMNS * COLUMN_WIDTH + 8, ROOF_TOP + 8, PARAPET)
    fill_rect(canvas, COLUMN_LEFT - 8, ROOF_TOP + 8, COLUMN_LEFT + COLUMNS * COLUMN_WIDTH + 8, ROOF_TOP + 9,
              mix(PARAPET, INK, 0.2))
    # The pavement.
    fill_rect(canvas, LCD_LEFT, PAVEMENT_TOP, LCD_RIGHT, BOTTOM + LCD_BOTTOM, PAVEMENT)
    fill_rect(canvas, LCD_LEFT, PAVEMENT_TOP, LCD_RIGHT, PAVEMENT_TOP + 3, PAVEMENT_JOINT)
    for x in range(LCD_LEFT + 18, LCD_RIGHT, 36):
        fill_rect(canvas, x, PAVEMENT_TOP + 3, x + 1, BOTTOM + LCD_BOTTOM, PAVEMENT_JOINT)


def draw_ghosts(canvas, art, segments):
    """Unlit segments show faintly, as on a real LCD."""
    for picture, left, top in each_segment(segments):
        ink = art[picture]
        for i, a in enumerate(ink.alpha()):
            if a:
                canvas.blend(left + i % ink.width, top + i // ink.width, INK, GHOST * a / 255)


def draw_half_body(canvas, top, rounded_top):
    """One half's shell: rounded on the outer edge, straight at the hinge."""
    y0, y1 = top, top + HALF
    radius = 22
    if rounded_top:
        shape = rounded_rect_distance(1, y0 + 1, WIDTH - 1, y1 + radius, radius)
    else:
        shape = rounded_rect_distance(1, y0 - radius, WIDTH - 1, y1 - 1, radius)

    def paint(x, y):
        t = (y - y0) / HALF
        return mix(BODY_LIGHT, BODY_DARK, t * 0.8) if rounded_top else mix(BODY, BODY_DARK, t)
    canvas.fill_sdf((0, y0, WIDTH, y1), lambda x, y: max(shape(x, y), y0 - y, y - y1), paint)
    # A bright rim along the outer edge.
    inner = rounded_rect_distance(4, y0 + 4 if rounded_top else y0 - radius, WIDTH - 4,
                                  y1 + radius if rounded_top else y1 - 4, radius - 3)
    canvas.fill_sdf((0, y0, WIDTH, y1), lambda x, y: max(shape(x, y), -inner(x, y), y0 - y, y - y1),
                    BODY_LIGHT, 0.7)


def draw_lcd_frame(canvas, top):
    """The printed frame around an LCD: a cream band with a gold rule."""
    x0, y0, x1, y1 = LCD_LEFT - 8, top + LCD_TOP - 8, LCD_RIGHT + 8, top + LCD_BOTTOM + 8
    canvas.rounded_rect(x0, y0, x1, y1, 7, PRINT)
    canvas.rounded_frame(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 5, 1.4, GOLD)
    fill_rect(canvas, LCD_LEFT - 1, top + LCD_TOP - 1, LCD_RIGHT + 1, top + LCD_BOTTOM + 1, mix(INK, PRINT, 0.4))


def draw_letters(canvas, text, left, top, cell, colour):
    for index, char in enumerate(text):
        for r, row in enumerate(CAPITALS[char].split("|")):
            for c, bit in enumerate(row):
                if bit == "#":
                    x, y = left + index * 6 * cell + c * cell, top + r * cell
                    canvas.rounded_rect(x, y, x + cell, y + cell, cell / 4, colour)


def draw_stacked(canvas, word, centre_x, centre_y, cell, colour, shadow):
    pitch = 9 * cell
    top = centre_y - (len(word) * pitch - 2 * cell) // 2
    for i, char in enumerate(word):
        draw_letters(canvas, char, centre_x - 5 * cell // 2 + 1, top + i * pitch + 1, cell, shadow)
        draw_letters(canvas, char, centre_x - 5 * cell // 2, top + i * pitch, cell, colour)


def draw_tower_emblem(canvas, cx, top):
    """A little printed tower with a climber's flag, under the title."""
    canvas.polygon([(cx - 9, top + 30), (cx - 6, top + 6), (cx + 6, top + 6), (cx + 9, top + 30)], GOLD)
    canvas.polygon([(cx - 8, top + 6), (cx, top - 2), (cx + 8, top + 6)], GOLD)
    fill_rect(canvas, cx, top - 12, cx + 1, top - 1, PRINT)
    canvas.polygon([(cx + 1, top - 12), (cx + 9, top - 9), (cx + 1, top - 6)], BUTTON)
    for y in range(top + 10, top + 28, 6):
        fill_rect(canvas, cx - 2, y, cx + 2, y + 3, BODY_DARK)


def draw_pad(canvas, cx, cy):
    arm, half = 22, 11
    canvas.rounded_rect(cx - half - 2, cy - arm - half - 2, cx + half + 2, cy + arm + half + 2, 5, BODY_DARK)
    canvas.rounded_rect(cx - arm - half - 2, cy - half - 2, cx + arm + half + 2, cy + half + 2, 5, BODY_DARK)
    canvas.rounded_rect(cx - half, cy - arm - half, cx + half, cy + arm + half, 4, PAD)
    canvas.rounded_rect(cx - arm - half, cy - half, cx + arm + half, cy + half, 4, PAD)
    grey = mix(PAD, PRINT, 0.45)
    canvas.polygon([(cx - 5, cy - 24), (cx + 5, cy - 24), (cx, cy - 30)], grey)
    canvas.polygon([(cx - 5, cy + 24), (cx + 5, cy + 24), (cx, cy + 30)], grey)
    canvas.polygon([(cx - 24, cy - 5), (cx - 24, cy + 5), (cx - 30, cy)], grey)
    canvas.polygon([(cx + 24, cy - 5), (cx + 24, cy + 5), (cx + 30, cy)], grey)


def draw_button(canvas, cx, cy, label):
    draw_letters(canvas, label, cx - (len(label) * 6 - 1) // 2, cy - 26, 1, PRINT)
    canvas.circle(cx, cy + 1.5, 13, BODY_DARK)
    canvas.circle(cx, cy, 12, BUTTON)
    canvas.circle(cx - 3, cy - 4, 4, mix(BUTTON, PRINT, 0.35))


def draw_hinge(canvas):
    fill_rect(canvas, 0, HALF, WIDTH, BOTTOM, BACKDROP)
    for x0, x1 in ((14, 120), (360, 466)):
        shape = rounded_rect_distance(x0, HALF - 2, x1, BOTTOM + 2, 7)

        def paint(x, y):
            t = abs((y - (HALF + BOTTOM) / 2) / (HINGE / 2 + 2))
            return mix(mix(HINGE_COLOUR, PRINT, 0.25), HINGE_COLOUR, t)
        canvas.fill_sdf((x0, HALF - 2, x1, BOTTOM + 2), shape, paint)


def background(art, segments):
    canvas = Canvas(WIDTH, HEIGHT, BACKDROP)
    draw_half_body(canvas, 0, True)
    draw_half_body(canvas, BOTTOM, False)
    draw_hinge(canvas)
    for top in (0, BOTTOM):
        draw_lcd_frame(canvas, top)
        draw_lcd_sky(canvas, top)
    draw_clouds(canvas)
    draw_tower(canvas)
    draw_ghosts(canvas, art, segments)
    # The top half's sides carry the title; the bottom half's the controls.
    draw_stacked(canvas, "TOWER", 42, 118, 3, PRINT, BODY_DARK)
    draw_stacked(canvas, "CLIMB", WIDTH - 42, 118, 3, PRINT, BODY_DARK)
    draw_tower_emblem(canvas, 42, 224)
    draw_tower_emblem(canvas, WIDTH - 42, 224)
    draw_pad(canvas, 42, BOTTOM + 150)
    draw_button(canvas, WIDTH - 42, BOTTOM + 112, "GAME A")
    draw_button(canvas, WIDTH - 42, BOTTOM + 186, "GAME B")
    draw_letters(canvas, "DUAL", 20, BOTTOM + 40, 1, mix(PRINT, BODY, 0.3))
    draw_letters(canvas, "SCREEN", 14, BOTTOM + 50, 1, mix(PRINT, BODY, 0.3))
    return canvas


# ---------------------------------------------------------------------------
# Output.

def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_rgba_png(path, width, height, rgba):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += rgba[y * width * 4:(y + 1) * width * 4]
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                chunk(b"IEND", b""))


def write_segment(path, ink):
    rgba = bytearray()
    for a in ink.alpha():
        rgba += bytes(INK) + bytes([a]) if a else bytes(4)
    write_rgba_png(path, ink.width, ink.height, rgba)


def lua_value(value, indent):
    pad = "  " * indent
    if value is None:
        return "false"
    if isinstance(value, tuple):
        return '{"%s", %d, %d}' % value
    if isinstance(value, dict):
        items = ["%s  %s = %s," % (pad, k, lua_value(v, indent + 1)) for k, v in value.items()]
        return "{\n" + "\n".join(items) + "\n" + pad + "}"
    one_line = "{" + ", ".join(lua_value(v, indent) for v in value) + "}"
    if all(v is None or isinstance(v, tuple) for v in value) and len(one_line) <= 100:
        return one_line
    items = ["%s  %s," % (pad, lua_value(v, indent + 1)) for v in value]
    return "{\n" + "\n".join(items) + "\n" + pad + "}"


def write_layout(path, segments):
    lines = [
        "-- Tower Climb's layout, written by make/draw_art.py with the background it",
        "-- matches: the tower's cells and the place of every LCD segment.",
        "return {",
        "  columns = %d," % COLUMNS,
        "  rows = %d," % ROWS,
        "  lastbottomrow = %d, -- rows above it are on the top screen" % LAST_BOTTOM_ROW,
        "  -- The two screens, and the middle of the handheld where the help shows.",
        "  screens = {top = {0, 0, %d, %d}, bottom = {0, %d, %d, %d}, middle = {0, %d, %d, %d}}," % (
            WIDTH, HALF, BOTTOM, WIDTH, HALF, (HEIGHT - HALF) // 2, WIDTH, HALF),
        "  -- Segments as {picture, left, top}; climber and pot by row, then column;",
        "  -- no climber segment (false) on the glass, where he cannot hold on.",
    ]
    for name, value in segments.items():
        lines.append("  %s = %s," % (name, lua_value(value, 1)))
    lines.append("}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)
    if not climbable():
        sys.exit("draw_art: the glass leaves no way up the tower")
    art = pictures()
    segments = layout()
    for name, ink in art.items():
        write_segment(os.path.join(out, name + ".png"), ink)
    write_png(os.path.join(out, "background.png"), background(art, segments))
    write_layout(os.path.join(out, "layout.lua"), segments)


if __name__ == "__main__":
    main()
