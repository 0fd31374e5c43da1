#!/usr/bin/env python3
# Draws Egg Catch's panel: the printed background (background.png) and every
# LCD segment as its own picture, and writes layout.lua, where each segment sits.
# usage: draw_panel.py [OUT_DIR]   (default: the game folder, this script's parent)
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from lcdart import (Canvas, arc, box, capsule, circle, egg, ellipse, hex_colour, lettering,  # noqa: E402
                    mix, polygon, polyline, render_segment, text_width, union, write_png)

WIDTH, HEIGHT = 480, 272
LCD = (18, 28, 462, 258)   # the liquid crystal window
MIDDLE = WIDTH / 2         # the right half mirrors the left about this line
GROUND = 251               # where feet stand

# The two left chutes as the line the eggs roll on, from the hen to the end.
CHUTES_LEFT = [((72, 102), (166, 137)), ((72, 170), (166, 205))]
EGG_STEPS = [0.08, 0.285, 0.49, 0.695, 0.9]
EGG_RX, EGG_RY = 6.0, 7.2
BASKETS_LEFT = [(180, 146), (180, 214)]   # the middle of each basket's rim
FARMER_LEFT = 224                         # the farmer's middle when on the left
CHICK_STEPS_LEFT = [134, 106, 78, 48]
BROKEN_LEFT = 170
HENS_LEFT = [(44, 104), (44, 172)]          # where each hen sits
DIGIT_LEFT, DIGIT_TOP, DIGIT_PITCH = 195, 36, 24
DIGIT_W, DIGIT_H, DIGIT_T, DIGIT_SKEW = 18.0, 32.0, 4.4, 0.12
MISS_ICONS = [392, 418, 444]


def mirror_point(p):
    return (2 * MIDDLE - p[0], p[1])


# ---------------------------------------------------------------------------
# The segments, drawn for the left side; the right side is their mirror image.

def chute_point(chute, t, lift):
    (ax, ay), (bx, by) = chute
    length = math.hypot(bx - ax, by - ay)
    dx, dy = (bx - ax) / length, (by - ay) / length
    return (ax + (bx - ax) * t + dy * lift, ay + (by - ay) * t - dx * lift)


def egg_shape(chute, step):
    cx, cy = chute_point(chute, EGG_STEPS[step], EGG_RY + 0.6)
    turn = step * 68 + 20
    shell = egg(cx, cy, EGG_RX, EGG_RY, turn)
    outline = shell - shell.grown(-2.0)
    # A speck that turns with the egg shows it rolling.
    a = math.radians(turn)
    sx, sy = 1.6, -2.4
    speck = circle(cx + sx * math.cos(a) - sy * math.sin(a), cy + sx * math.sin(a) + sy * math.cos(a), 1.3)
    return outline | speck


def hen_shape(x, y, laying):
    lift = 5 if laying else 0
    y = y - lift
    body = ellipse(x - 1, y - 12, 15, 10.5, -8)
    tail = polygon([(x - 11, y - 15), (x - 21, y - 29), (x - 23, y - 24), (x - 18, y - 9)])
    neck = capsule(x + 7, y - 15, x + 10, y - 24, 5)
    head = circle(x + 11, y - 27, 6.5)
    comb = union(circle(x + 8, y - 34.5, 2.6), circle(x + 11.5, y - 35.5, 2.7), circle(x + 15, y - 33.5, 2.3))
    wattle = circle(x + 16, y - 21.5, 2.1)
    if laying:
        beak = union(polygon([(x + 16, y - 30), (x + 24, y - 31), (x + 17, y - 27)]),
                     polygon([(x + 16, y - 26), (x + 23, y - 23), (x + 16, y - 24)]))
        wing = polygon([(x - 10, y - 14), (x - 4, y - 33), (x + 1, y - 30), (x + 4, y - 16)])
    else:
        beak = polygon([(x + 16, y - 29.5), (x + 23, y - 26.5), (x + 16, y - 24)])
        wing = None
    shape = union(body, tail, neck, head, comb, wattle, beak)
    if wing is not None:
        shape = (shape - wing.grown(1.4)) | wing
        shape = shape - polyline([(x - 7, y - 18), (x - 3, y - 29)], 0.6)
    else:
        shape = shape - arc(x - 2, y - 16, 8, 1.5, 10, 170)
    shape = shape - circle(x + 12.5, y - 28, 1.5)
    if laying:
        # Feet showing under the lifted body.
        shape = shape | capsule(x - 4, y - 3, x - 5, y + lift, 1.3) | capsule(x + 4, y - 3, x + 5, y + lift, 1.3)
    return shape


def chick_shape(x, y, facing, stride, scale=1.0):
    """A chick standing on (x, y), looking in direction `facing` (-1 left)."""
    s = scale
    body = ellipse(x, y - 8 * s, 6.5 * s, 5.5 * s)
    head = circle(x + facing * 5 * s, y - 15 * s, 4.3 * s)
    beak = polygon([(x + facing * 8.5 * s, y - 16.5 * s), (x + facing * 12.5 * s, y - 15 * s),
                    (x + facing * 8.5 * s, y - 13.2 * s)])
    tail = polygon([(x - facing * 5 * s, y - 10 * s), (x - facing * 10 * s, y - 13 * s),
                    (x - facing * 7 * s, y - 6 * s)])
    shape = union(body, head, beak, tail)
    if stride is not None:
        reach = 4.0 if stride else 1.5
        shape = shape | capsule(x - reach * s, y - 3 * s, x - (reach + 1.5) * s, y, 1.1 * s)
        shape = shape | capsule(x + reach * s * 0.6, y - 3 * s, x + (reach + 1.5) * s * 0.6, y, 1.1 * s)
    shape = shape - circle(x + facing * 6 * s, y - 16 * s, 1.1 * s)
    shape = shape - arc(x - facing * 0.5 * s, y - 9 * s, 3.3 * s, 1.1 * s, 20, 160)
    return shape


def shell_half(x, y, degrees):
    """Half an egg shell in outline, its broken edge jagged and open upward."""
    cup = ellipse(x, y, 8, 8.5) & box(x - 9, y - 1, x + 9, y + 10)
    for n in range(3):
        tx = x - 4.6 + n * 4.6
        cup = cup - polygon([(tx - 2.3, y - 1.5), (tx + 2.3, y - 1.5), (tx, y + 1.8)])
    return (cup - cup.grown(-1.8)).rotated(x, y + 3, degrees)


def broken_shape(x, y):
    white = ellipse(x, y - 2.5, 19, 4)
    yolk = circle(x, y - 4, 4.2)
    drops = union(circle(x - 24, y - 3, 1.6), circle(x + 25, y - 4, 1.8), circle(x + 8, y - 13, 1.3),
                  circle(x - 7, y - 12, 1.2))
    shells = shell_half(x - 16, y - 11, -15) | shell_half(x + 16, y - 11, 15)
    return ((white - white.grown(-1.8)) - yolk.grown(1.4)) | yolk | drops | shells


def basket_shape(cx, rim):
    body = polygon([(cx - 15, rim), (cx + 15, rim), (cx + 11, rim + 16), (cx - 11, rim + 16)])
    body = body - polyline([(cx - 12, rim + 6.5), (cx + 12, rim + 6.5)], 0.7)
    body = body - polyline([(cx - 11, rim + 11.5), (cx + 11, rim + 11.5)], 0.7)
    rimband = capsule(cx - 16, rim, cx + 16, rim, 2.2)
    return (body - rimband.grown(1.0)) | rimband


def farmer_shape(x, arm_up):
    """The farmer facing left with the basket at the upper or lower chute."""
    feet = GROUND
    legs = union(capsule(x - 6, feet - 28, x - 9, feet - 6, 5), capsule(x + 6, feet - 28, x + 8, feet - 6, 5))
    boots = union(ellipse(x - 13, feet - 3.5, 9, 4.2), ellipse(x + 6, feet - 3.5, 8.5, 4.2))
    overalls = box(x - 15, feet - 66, x + 15, feet - 24, 7)
    body = union(legs, overalls) - polyline([(x, feet - 26), (x, feet - 16)], 0.8)
    bib = box(x - 8, feet - 60, x + 8, feet - 46, 2)
    body = (body - bib.grown(1.0)) | (bib - circle(x - 4, feet - 56, 1.3) - circle(x + 4, feet - 56, 1.3))
    body = (body - boots.grown(1.2)) | boots
    head = circle(x - 2, feet - 80, 11.5)
    nose = circle(x - 13.5, feet - 78, 3.6)
    hat = union(capsule(x - 19, feet - 89, x + 15, feet - 89, 2.4), box(x - 12, feet - 104, x + 9, feet - 89, 4))
    band = box(x - 12.5, feet - 95, x + 9.5, feet - 92, 0)
    face = union(head, nose) - circle(x - 7, feet - 83, 1.6) - arc(x - 6, feet - 77, 4.2, 1.2, 50, 130)
    face = face - arc(x + 5, feet - 79, 3, 1.0, -60, 200)
    face = (face - hat.grown(1.2)) | (hat - band)
    figure = (body - face.grown(1.2)) | face
    # The arms reach from the shoulder to the basket's side.
    basket_x, rim = BASKETS_LEFT[0 if arm_up else 1]
    shoulder = (x - 6, feet - 61)
    hand_far = (basket_x + 13, rim + 4)
    if arm_up:
        elbow = (x - 27, feet - 60)
        arm = union(capsule(shoulder[0], shoulder[1], elbow[0], elbow[1], 3.8),
                    capsule(elbow[0], elbow[1], hand_far[0], hand_far[1], 3.4))
    else:
        elbow = (x - 19, feet - 46)
        arm = union(capsule(shoulder[0], shoulder[1], elbow[0], elbow[1], 3.8),
                    capsule(elbow[0], elbow[1], hand_far[0], hand_far[1], 3.4))
    hand = circle(hand_far[0], hand_far[1], 4)
    arm = arm | hand
    figure = (figure - arm.grown(1.2)) | arm
    basket = basket_shape(basket_x, rim)
    return (figure - basket.grown(1.2)) | basket


def digit_segments():
    """The seven bars of one digit, a to g, with the digit's top-left at 0, 0."""
    w, h, t = DIGIT_W, DIGIT_H, DIGIT_T
    gap = 1.0

    def skew(points):
        return [(px + (h - py) * DIGIT_SKEW, py) for px, py in points]

    def across(x0, x1, y):
        x0, x1 = x0 + gap, x1 - gap
        return polygon(skew([(x0, y), (x0 + t / 2, y - t / 2), (x1 - t / 2, y - t / 2), (x1, y),
                             (x1 - t / 2, y + t / 2), (x0 + t / 2, y + t / 2)]))

    def down(x, y0, y1):
        y0, y1 = y0 + gap, y1 - gap
        return polygon(skew([(x, y0), (x + t / 2, y0 + t / 2), (x + t / 2, y1 - t / 2), (x, y1),
                             (x - t / 2, y1 - t / 2), (x - t / 2, y0 + t / 2)]))
    left, right, top, mid, bottom = t / 2, w - t / 2, t / 2, h / 2, h - t / 2
    return {
        "a": across(left, right, top),
        "b": down(right, top, mid),
        "c": down(right, mid, bottom),
        "d": across(left, right, bottom),
        "e": down(left, mid, bottom),
        "f": down(left, top, mid),
        "g": across(left, right, mid),
    }


def word(text, centre_x, top, unit, weight):
    return lettering(text, centre_x - text_width(text, unit) / 2, top, unit, weight)


def segments():
    """(picture name, shape) for every segment picture, and the layout's
    extra entries for pictures shown in several places."""
    pictures = []
    for side in (0, 1):
        flip = (lambda s: s) if side == 0 else (lambda s: s.mirrored(MIDDLE))
        for height in (0, 1):
            chute = side * 2 + height + 1
            for step in range(5):
                pictures.append((f"egg{chute}_{step + 1}", flip(egg_shape(CHUTES_LEFT[height], step))))
            hx, hy = HENS_LEFT[height]
            pictures.append((f"hen{chute}", flip(hen_shape(hx, hy, False))))
            pictures.append((f"henlay{chute}", flip(hen_shape(hx, hy, True))))
            pictures.append((f"farmer{chute}", flip(farmer_shape(FARMER_LEFT, height == 0))))
        pictures.append((f"broken{side + 1}", flip(broken_shape(BROKEN_LEFT, GROUND))))
        for n, cx in enumerate(CHICK_STEPS_LEFT):
            pictures.append((f"chick{side + 1}_{n + 1}", flip(chick_shape(cx, GROUND - 2, -1, n % 2 == 0))))
    for n, cx in enumerate(MISS_ICONS):
        pictures.append((f"miss{n + 1}", chick_shape(cx - 1, 60, -1, None, 0.95)))
    for name, shape in digit_segments().items():
        pictures.append((f"seg_{name}", shape.moved(DIGIT_LEFT, DIGIT_TOP)))
    pictures.append(("hi", word("HI", 176, 45, 1.9, 2.2)))
    pictures.append(("gamea", word("GAME A", 64, 37, 1.65, 1.9)))
    pictures.append(("gameb", word("GAME B", 64, 52, 1.65, 1.9)))
    pictures.append(("gameover", word("GAME OVER", MIDDLE, 80, 2.1, 2.4)))
    return pictures


# ---------------------------------------------------------------------------
# The printed background.

FACEPLATE_TOP, FACEPLATE_BOTTOM = hex_colour("d9582f"), hex_colour("a8391e")
BEZEL = hex_colour("26282f")
TITLE = hex_colour("f4cf55")
LCD_TOP, LCD_BOTTOM = hex_colour("b9c2a8"), hex_colour("a7b296")
WOOD, WOOD_DARK = hex_colour("a87a4c"), hex_colour("7d5533")
BARN = hex_colour("b0584a")
STRAW = hex_colour("d8bd6e")
SKY = hex_colour("9fc3cf")
HILL = hex_colour("8fae78")
PRINT = hex_colour("55607a")   # printed lettering on the glass


def background():
    canvas = Canvas(WIDTH, HEIGHT, FACEPLATE_TOP)
    canvas.fill(box(0, 0, WIDTH, HEIGHT), lambda x, y: mix(FACEPLATE_TOP, FACEPLATE_BOTTOM, y / HEIGHT))
    # A little sheen along the faceplate's top edge.
    canvas.fill(box(0, 0, WIDTH, 3), (255, 255, 255), 0.12)
    canvas.fill(box(6, 4, WIDTH - 6, HEIGHT - 4, 12), BEZEL)
    canvas.fill(box(7, 5, WIDTH - 7, 7, 1), (255, 255, 255), 0.07)

    # The title on the bezel, between two eggs.
    unit = 2.2
    title = word("EGG CATCH", MIDDLE, 9, unit, 2.6)
    canvas.fill(title.grown(1.2), (0, 0, 0), 0.5)
    canvas.fill(title, TITLE)
    half = text_width("EGG CATCH", unit) / 2
    for cx in (MIDDLE - half - 18, MIDDLE + half + 18):
        canvas.fill(egg(cx, 16.5, 4.6, 5.4), (250, 244, 226))
    for x0, x1 in ((40, MIDDLE - half - 30), (MIDDLE + half + 30, WIDTH - 40)):
        canvas.fill(capsule(x0, 16, x1, 16, 1.2), TITLE, 0.8)

    # The liquid crystal window, with its depth along the top and left.
    x0, y0, x1, y1 = LCD
    window = box(x0, y0, x1, y1, 5)
    canvas.fill(window, lambda x, y: mix(LCD_TOP, LCD_BOTTOM, (y - y0) / (y1 - y0)))

    def tint(shape, colour, alpha):
        canvas.fill(shape & window, colour, alpha)

    # Sky, hills and the farm, printed in soft colours behind the liquid.
    for y in range(y0, 200):
        t = (y - y0) / (200 - y0)
        canvas.fill(box(x0, y, x1, y + 1) & window, SKY, 0.30 * (1 - t))
    tint(ellipse(150, 262, 150, 62), HILL, 0.35)
    tint(ellipse(345, 268, 170, 64), HILL, 0.30)
    # The sun beside the game marks.
    tint(circle(122, 48, 11), hex_colour("f2d27a"), 0.5)
    # A fence behind the farmer.
    for px in range(196, 290, 18):
        tint(box(px, 208, px + 6, GROUND - 10, 1.5), WOOD, 0.35)
    tint(box(190, 214, 292, 219, 1), WOOD, 0.35)
    tint(box(190, 226, 292, 231, 1), WOOD, 0.35)

    # The hen houses at both sides, with a nest on each shelf.
    for side in (0, 1):
        def place(shape):
            return shape if side == 0 else shape.mirrored(MIDDLE)
        tint(place(box(x0, 64, 70, 238)), BARN, 0.34)
        tint(place(polygon([(x0, 56), (62, 56), (78, 70), (x0, 70)])), WOOD_DARK, 0.45)
        for plank in range(78, 236, 10):
            tint(place(capsule(x0 + 2, plank, 66, plank, 0.5)), WOOD_DARK, 0.25)
        for height in (0, 1):
            hx, hy = HENS_LEFT[height]
            tint(place(box(x0, hy, 74, hy + 6, 1)), WOOD, 0.6)
            tint(place(ellipse(hx, hy - 1, 18, 4.5)), STRAW, 0.75)
            for n in range(-3, 4):
                tint(place(capsule(hx + n * 5 - 2, hy - 3, hx + n * 5 + 3, hy + 1, 0.6)), WOOD_DARK, 0.35)
            # The chute: a wooden trough under the eggs' path.
            (ax, ay), (bx, by) = CHUTES_LEFT[height]
            tint(place(capsule(ax - 2, ay + 2.5, bx + 2, by + 2.5, 2.8)), WOOD, 0.65)
            tint(place(capsule(ax - 2, ay + 5.5, bx + 2, by + 5.5, 0.8)), WOOD_DARK, 0.55)
            for t in (0.25, 0.6, 0.95):
                sx, sy = ax + (bx - ax) * t, ay + (by - ay) * t
                tint(place(capsule(sx, sy + 5, sx, sy + 13, 1.2)), WOOD_DARK, 0.4)

    # Straw on the ground.
    tint(box(x0, GROUND - 13, x1, y1), STRAW, 0.42)
    for n in range(60):
        sx = x0 + 6 + (n * 37) % (x1 - x0 - 12)
        sy = GROUND - 9 + (n * 13) % 14
        tint(capsule(sx, sy, sx + 4 + n % 3, sy - 2 + n % 4, 0.5), WOOD_DARK, 0.3)

    # Printed marks on the glass: the miss counter's name.
    tint(word("MISS", 356, 47, 1.5, 1.7), PRINT, 0.8)

    # The window's edge: a dark rim and a soft shadow inside its top and left.
    canvas.fill(window - box(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 4), (20, 22, 24), 0.8)
    for d in range(5):
        a = 0.16 * (1 - d / 5)
        canvas.fill(box(x0 + 1, y0 + 1 + d, x1 - 1, y0 + 2 + d) & window, (0, 0, 0), a)
        canvas.fill(box(x0 + 1 + d, y0 + 1, x0 + 2 + d, y1 - 1) & window, (0, 0, 0), a)
    return canvas


# ---------------------------------------------------------------------------


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    os.makedirs(out, exist_ok=True)

    canvas = background()
    write_png(os.path.join(out, "background.png"), WIDTH, HEIGHT, canvas.rgb_bytes(), alpha=False)

    layout = []
    for name, shape in segments():
        sprite = render_segment(shape)
        write_png(os.path.join(out, name + ".png"), sprite.width, sprite.height, sprite.rgba, alpha=True)
        if name.startswith("seg_"):
            # One picture per bar, shown at every digit.
            for digit in range(4):
                layout.append((f"digit{digit + 1}_{name[4:]}", name, sprite.left + digit * DIGIT_PITCH, sprite.top))
        else:
            layout.append((name, name, sprite.left, sprite.top))

    lines = ["-- Where each segment of the panel sits: its picture and its left and top",
             "-- in the background's pixels. Written by make/draw_panel.py with the pictures.",
             "return {"]
    for name, picture, left, top in layout:
        lines.append(f'  {name} = {{"{picture}", {left}, {top}}},')
    lines.append("}")
    with open(os.path.join(out, "layout.lua"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
