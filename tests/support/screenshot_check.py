#!/usr/bin/env python3
# A screenshot (an 8-bit RGB or RGBA PNG, as RetroArch and the player write
# them) is not blank: its pixels have at least 8 colours. The RetroArch test
# and the Debian package's test use it; the PNG is read by assets/artlib.py.
#   screenshot_check.py SHOT.png
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets"))
from artlib import read_png  # noqa: E402


def main():
    try:
        shot = read_png(sys.argv[1])
    except (OSError, ValueError) as error:
        sys.exit(str(error))
    colours = {tuple(pixel) for pixel in shot.pixels}
    if len(colours) < 8:
        sys.exit("the screenshot is blank: %d colours" % len(colours))


main()
