#!/usr/bin/env python3
# Draws and composes the menu's files into assets/img and assets/snd:
# menu.png, rectangle.png, cursor.png, music.mp3 and button.wav.
# The outputs are committed; run this again after changing the art or the tune.
# Needs Debian's `lame` for the MP3 (apt-get install lame); the rest is Python.
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chiptune  # noqa: E402
from artlib import write_png  # noqa: E402
from menu_art import draw_cursor, draw_panel, draw_scene  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    only = set(sys.argv[1:])  # "pictures" or "sounds" limits the work
    img = os.path.join(HERE, "img")
    snd = os.path.join(HERE, "snd")
    os.makedirs(img, exist_ok=True)
    os.makedirs(snd, exist_ok=True)
    if not only or "pictures" in only:
        write_png(os.path.join(img, "menu.png"), draw_scene(), dither565=True)
        write_png(os.path.join(img, "rectangle.png"), draw_panel(), dither565=True)
        write_png(os.path.join(img, "cursor.png"), draw_cursor())
    if not only or "sounds" in only:
        chiptune.write_wav(os.path.join(snd, "button.wav"), chiptune.button(), channels=1)
        if shutil.which("lame") is None:
            sys.exit("make_menu_assets: lame is missing (apt-get install lame)")
        with tempfile.TemporaryDirectory() as temp:
            wav = os.path.join(temp, "music.wav")
            chiptune.write_wav(wav, chiptune.music())
            subprocess.run(["lame", "--quiet", "-b", "128", "--resample", "44.1", "-q", "2", "--noreplaygain", wav,
                            os.path.join(snd, "music.mp3")], check=True)


if __name__ == "__main__":
    main()
