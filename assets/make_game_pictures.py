#!/usr/bin/env python3
# Draws a bundled game's two menu pictures from a screenshot of the game:
#   ROMNAME.jpg       480 x 212, drawn at (0, 60): the menu's scene with the
#                     handheld in the game's colour, its name under the screen
#   ROMNAME_mini.png  128 x 96, drawn at (340, 86): the screenshot, on the
#                     handheld's screen
# usage: make_game_pictures.py SHOT.png "ROM NAME.qvr" OUT_DIR [--label TEXT] [--colour RRGGBB]
# SHOT.png is a 480 x 272 screenshot, for instance from
#   qvplay --headless --ticks 300 --shot 300:SHOT.png GAME.qvr
# The pictures go to games/GAME/menu/, which the build copies into img/.
# Needs Debian's cjpeg (apt-get install libjpeg-turbo-progs) for the JPEG.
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


def label_of(rom_name):
    """The ROM's name up to its extension or first bracket, as the handheld's
    label (capitals of our pixel font, at most 22 characters)."""
    stem = os.path.splitext(rom_name)[0].split("(")[0].strip().upper()
    text = "".join(c if c in CAPITALS else " " for c in stem)
    return " ".join(text.split())[:22]


def main():
    parser = argparse.ArgumentParser(description="Draws a game's menu pictures from a screenshot.")
    parser.add_argument("shot")
    parser.add_argument("rom_name")
    parser.add_argument("out_dir")
    parser.add_argument("--label", help="the text under the handheld's screen (default: from the ROM name)")
    parser.add_argument("--colour", default="c8402f", help="the handheld's colour, RRGGBB")
    args = parser.parse_args()

    if shutil.which("cjpeg") is None:
        sys.exit("make_game_pictures: cjpeg is missing (apt-get install libjpeg-turbo-progs)")
    # The menu's own rules: the name less its last four characters + "_mini.png",
    # and the name with its last three characters replaced by "jpg".
    mini_name = (args.rom_name[:-4] if len(args.rom_name) >= 4 else "") + "_mini.png"
    large_name = (args.rom_name[:-3] if len(args.rom_name) >= 3 else "") + "jpg"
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
