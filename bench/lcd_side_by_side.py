#!/usr/bin/env python3
"""The LCD look side by side: off, soft and strong, one tick after Egg Catch's
man moves (the tick the golden table pins), as docs/lcd_look.png (a part of
the screen enlarged twice) and docs/lcd_look_screens.png (the whole screens).

usage: bench/lcd_side_by_side.py BUILD_DIR [OUT_DIR]   (default OUT_DIR: docs)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets"))
from artlib import Canvas, read_png, write_png  # noqa: E402

LEVELS = ("off", "soft", "strong")
TICK = 101
CROP = (150, 128, 180, 130)  # x, y, width, height: the man and where he was
GAP = 8


def side_by_side(pictures, scale):
    """Canvases in a row, each `scale` times, white between them."""
    height = max(p.height for p in pictures) * scale
    width = sum(p.width * scale for p in pictures) + GAP * (len(pictures) - 1)
    out = Canvas(width, height, (255, 255, 255))
    left = 0
    for picture in pictures:
        for y in range(picture.height * scale):
            for x in range(picture.width * scale):
                out.pixels[y * width + left + x] = list(picture.pixels[(y // scale) * picture.width + x // scale])
        left += picture.width * scale + GAP
    return out


def crop(picture, x, y, w, h):
    part = Canvas(w, h)
    for row in range(h):
        part.pixels[row * w:(row + 1) * w] = picture.pixels[(y + row) * picture.width + x:(y + row) * picture.width + x + w]
    return part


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
    write_png(os.path.join(out, "lcd_look.png"), side_by_side([crop(screen, *CROP) for screen in screens], 2))
    write_png(os.path.join(out, "lcd_look_screens.png"), side_by_side(screens, 1))


if __name__ == "__main__":
    main()
