#!/usr/bin/env python3
# assets/make_game_pictures.py names a game's two menu pictures after its ROM,
# given with or without ".qvr", as the menu looks them up: TITLE.jpg (a JPEG)
# and TITLE_mini.png (128 x 96).
# usage: make_game_pictures_test.py ASSETS_DIR
import os
import subprocess
import sys
import tempfile

assets = os.path.abspath(sys.argv[1])
sys.dont_write_bytecode = True
sys.path.insert(0, assets)
from artlib import Canvas, read_png, write_png  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as work:
    shot = Canvas(480, 272, (40, 90, 160))
    for x in range(100, 200):
        for y in range(50, 150):
            shot.blend(x, y, (250, 220, 60), 1.0)
    shot_path = os.path.join(work, "shot.png")
    write_png(shot_path, shot)

    made = {}
    for given in ("Pancake Flip", "Pancake Flip.qvr"):
        out = os.path.join(work, given)
        result = subprocess.run([sys.executable, os.path.join(assets, "make_game_pictures.py"), shot_path, given, out],
                                capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"{given!r}: exit status {result.returncode}: {result.stderr.strip()}")
            continue
        names = sorted(os.listdir(out))
        check(names == ["Pancake Flip.jpg", "Pancake Flip_mini.png"], f"{given!r} made {names}")
        if names != ["Pancake Flip.jpg", "Pancake Flip_mini.png"]:
            continue
        large = read(os.path.join(out, "Pancake Flip.jpg"))
        check(large[:3] == b"\xff\xd8\xff", f"{given!r}: Pancake Flip.jpg is not a JPEG")
        mini = read_png(os.path.join(out, "Pancake Flip_mini.png"))
        check((mini.width, mini.height) == (128, 96), f"{given!r}: the small picture is {mini.width} x {mini.height}")
        made[given] = (large, read(os.path.join(out, "Pancake Flip_mini.png")))

    # The same title, so the same pictures (the handheld's label included).
    if len(made) == 2:
        check(made["Pancake Flip"] == made["Pancake Flip.qvr"], "the pictures differ with and without .qvr")

if failures:
    print("make_game_pictures_test: " + "\nmake_game_pictures_test: ".join(failures))
    sys.exit(1)
