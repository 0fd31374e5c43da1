#!/usr/bin/env python3
# Helper of the menu's window test: writes solid test pictures, and checks a
# screenshot of the menu against the menu's own pictures.
#   menu_screenshot.py picture OUT.png WIDTH HEIGHT RRGGBB
#   menu_screenshot.py check SHOT.png ASSETS_DIR with-game|empty
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3] if len(sys.argv) > 3 and sys.argv[1] == "check" else
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "assets"))
from artlib import Canvas, hex_colour, read_png, write_png  # noqa: E402

MINI = hex_colour("30c050")
LARGE = hex_colour("3050a0")
TOLERANCE = 8  # the screen keeps 5 or 6 bits of each channel


def close(a, b):
    return all(abs(int(round(x)) - int(round(y))) <= TOLERANCE for x, y in zip(a, b))


def is_white(p):
    return all(v >= 247 for v in p)


class Shot:
    def __init__(self, path):
        self.canvas = read_png(path)
        self.scale = self.canvas.width // 480
        if self.canvas.width != 480 * self.scale or self.canvas.height != 272 * self.scale or self.scale < 1:
            fail("the screenshot is %dx%d, not the 480x272 screen" % (self.canvas.width, self.canvas.height))

    def at(self, x, y):
        return self.canvas.get(x * self.scale, y * self.scale)

    def count(self, x0, y0, x1, y1, test):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.at(x, y)))


failures = []


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        failures.append(message)


def matches(shot, picture, left, top, region, what):
    """Every pixel of `picture` inside `region` (picture coordinates), except
    the colour key, is on the screen at left, top."""
    x0, y0, x1, y1 = region
    wrong = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = picture.get(x, y)
            if tuple(int(v) for v in p) == (255, 0, 255):
                continue
            if not close(shot.at(left + x, top + y), p):
                wrong += 1
    expect(wrong == 0, "%s: %d pixels differ" % (what, wrong))


def check(path, assets, mode):
    shot = Shot(path)
    colours = {tuple(int(v) for v in shot.at(x, y)) for y in range(0, 272, 2) for x in range(0, 480, 2)}
    expect(len(colours) > 50, "the screen is nearly one colour (%d colours)" % len(colours))

    menu = read_png(os.path.join(assets, "img", "menu.png"))
    panel = read_png(os.path.join(assets, "img", "rectangle.png"))
    # The title bar is the menu picture's; no game picture reaches above y 60.
    matches(shot, menu, 0, 0, (0, 0, 480, 60), "the menu picture's title bar")
    # The panel at (20, 80): its left margin and right edge, where no text goes.
    matches(shot, panel, 20, 80, (0, 0, 18, panel.height), "the panel's left margin")
    matches(shot, panel, 20, 80, (panel.width - 5, 0, panel.width, panel.height), "the panel's right edge")

    heading = shot.count(40, 85, 140, 99, is_white)
    first_row = shot.count(56, 99, 321, 113, is_white)
    expect(heading > 20, "no heading at (40, 85)")
    expect(first_row > 20, "nothing written in the first row")
    gold = shot.count(40, 99, 52, 112, lambda p: p[0] > 200 and 100 < p[1] and p[2] < 120)

    if mode == "with-game":
        mini = shot.count(340, 86, 468, 182, lambda p: close(p, MINI))
        large = shot.count(0, 60, 20, 272, lambda p: close(p, LARGE))
        expect(mini == 128 * 96, "the small picture is not at (340, 86): %d of its pixels" % mini)
        expect(large == 20 * 212, "the large picture is not at (0, 60): %d of its pixels" % large)
        expect(gold > 10, "no cursor on the first row")
    else:
        matches(shot, menu, 0, 0, (330, 60, 480, 272), "the menu picture beside the panel")
        expect(gold == 0, "a cursor on an empty list")

    if failures:
        for message in failures:
            print("FAIL: " + message)
        sys.exit(1)


def picture(path, width, height, colour):
    canvas = Canvas(width, height, hex_colour(colour))
    write_png(path, canvas)


if __name__ == "__main__":
    if sys.argv[1] == "picture":
        picture(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        fail("unknown command " + sys.argv[1])
