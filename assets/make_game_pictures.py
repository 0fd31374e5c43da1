#!/usr/bin/env python3
# Draws a bundled game's two menu pictures from a screenshot of the game:
#   ROMNAME.jpg       480 x 212, drawn at (0, 60): the menu's scene with the
#                     handheld in the game's colour, its name under the screen
#   ROMNAME_mini.png  128 x 96, drawn at (340, 86): the screenshot, on the
#                     handheld's screen
# usage: make_game_pictures.py SHOT.png "ROM NAME[.qvr]" OUT_DIR [--label TEXT] [--colour RRGGBB]
# SHOT.png is an 8-bit PNG screenshot (480 x 272 from the player), for instance from
#   qvplay --headless --ticks 300 --shot 300:SHOT.png GAME.qvr
# The ROM's name may be given with or without ".qvr": "Pancake Flip" and
# "Pancake Flip.qvr" both give "Pancake Flip.jpg" and "Pancake Flip_mini.png".
# The pictures go to games/GAME/menu/, which the build copies into img/.
# Needs Python 3 (standard library only) and Debian's cjpeg
# (apt-get install libjpeg-turbo-progs) for the JPEG.
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from artlib import CAPITALS, Canvas, hex_colour, read_png, write_png, write_ppm  # noqa: E402
from menu_art import HEADER, LCD, draw_scene  # noqa: E402

BEZEL = hex_colour("25282e")


def mini_picture(shot):
    """The whole screenshot fitted into the handheld's screen, letterboxed."""
    width, height = LCD[2], LCD[3]
    scale = min(width / shot.width, height / shot.height)
    fitted = shot.scaled(max(1, round(shot.width * scale)), max(1, round(shot.height * scale)))
    mini = Canvas(width, height, BEZEL)
    mini.paste(fitted, (width - fitted.width) // 2, (height - fitted.height) // 2)
    return mini


def title_of(rom_name):
    """The ROM's name without its folder and without ".qvr", if it has one:
    what the menu shows, and the stem of the two pictures' names."""
    name = os.path.basename(rom_name)
    return name[:-4] if name.lower().endswith(".qvr") else name


def picture_names(rom_name):
    """The large and the small picture's file names, as the menu looks them up
    for the ROM file TITLE.qvr: TITLE.jpg and TITLE_mini.png."""
    title = title_of(rom_name)
    return title + ".jpg", title + "_mini.png"


def label_of(rom_name):
    """The ROM's name up to its first bracket, as the handheld's label
    (capitals of our pixel font, at most 22 characters)."""
    stem = title_of(rom_name).split("(")[0].strip().upper()
    text = "".join(c if c in CAPITALS else " " for c in stem)
    return " ".join(text.split())[:22]


def main():
    parser = argparse.ArgumentParser(description="Draws a game's menu pictures from a screenshot.")
    parser.add_argument("shot")
    parser.add_argument("rom_name", help='the ROM file\'s name, with or without ".qvr" ("Pancake Flip")')
    parser.add_argument("out_dir")
    parser.add_argument("--label", help="the text under the handheld's screen (default: from the ROM name)")
    parser.add_argument("--colour", default="c8402f", help="the handheld's colour, RRGGBB")
    args = parser.parse_args()

    if shutil.which("cjpeg") is None:
        sys.exit("make_game_pictures: cjpeg is missing (apt-get install libjpeg-turbo-progs)")
    large_name, mini_name = picture_names(args.rom_name)
    if not title_of(args.rom_name):
        sys.exit("make_game_pictures: the ROM's name is empty")
    os.makedirs(args.out_dir, exist_ok=True)

    shot = read_png(args.shot)
    mini = mini_picture(shot)
    write_png(os.path.join(args.out_dir, mini_name), mini)

    label = args.label if args.label is not None else label_of(args.rom_name)
    scene = draw_scene(body=hex_colour(args.colour), label=label, lcd=mini)
    large = scene.crop(0, HEADER, scene.width, scene.height - HEADER)
    with tempfile.TemporaryDirectory() as temp:
        ppm = os.path.join(temp, "large.ppm")
        write_ppm(ppm, large)
        with open(os.path.join(args.out_dir, large_name), "wb") as out:
            subprocess.run(["cjpeg", "-quality", "92", "-optimize", ppm], stdout=out, check=True)


if __name__ == "__main__":
    main()
