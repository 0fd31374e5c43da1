#!/usr/bin/env python3
# Assembles the web page into one folder: the page, its scripts and style, the
# compiled player (qvplay_web.wasm), offthread.js (the texts of the game's
# worker, with the module's glue, and of the sound's worklet, which the page
# starts from Blob URLs so that it loads no script by URL but its own), the
# bundled games' ROMs and menu pictures from the desktop build's run
# directory, and games.json, the list the page shows.
#   make_site.py --run build/run --module build-web/web --out build-web/site
import argparse
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


# The page and what it names: its stylesheet, icon, manifest and scripts.
def page_files():
    page = read(os.path.join(HERE, "index.html"))
    names = ["index.html"]
    names += re.findall(r'<(?:script|link)[^>]*\s(?:src|href)="([^"]+)"', page)
    return [name for name in names if not name.startswith(("http:", "https:", "data:"))]


def write_offthread(glue, out):
    worker = read(glue) + "\n" + read(os.path.join(HERE, "game_worker.js"))
    sound = read(os.path.join(HERE, "sound_worklet.js"))
    with open(out, "w", encoding="utf-8") as file:
        file.write("// Made by make_site.py: the texts of the game's worker (the module's glue,\n"
                   "// then game_worker.js) and of the sound's worklet (sound_worklet.js).\n")
        file.write(f"const OFFTHREAD_SOURCES = {{worker: {json.dumps(worker)}, sound: {json.dumps(sound)}}};\n")


def main():
    parser = argparse.ArgumentParser(description="Assembles the web page's folder.")
    parser.add_argument("--run", required=True, help="the desktop build's run directory (roms/, img/)")
    parser.add_argument("--module", required=True, help="where qvplay_web.js and qvplay_web.wasm were built")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    out = args.out
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, "roms"))
    os.makedirs(os.path.join(out, "img"))
    for name in ("qvplay_web.js", "qvplay_web.wasm"):
        path = os.path.join(args.module, name)
        if not os.path.isfile(path):
            sys.exit(f"make_site: {path} is missing; build the web module first")
    shutil.copy(os.path.join(args.module, "qvplay_web.wasm"), out)
    write_offthread(os.path.join(args.module, "qvplay_web.js"), os.path.join(out, "offthread.js"))
    for name in page_files():
        if name != "offthread.js":
            shutil.copy(os.path.join(HERE, name), out)

    games = []
    roms = os.path.join(args.run, "roms")
    for file in sorted(os.listdir(roms), key=str.lower):
        if not file.lower().endswith(".qvr"):
            continue
        shutil.copy(os.path.join(roms, file), os.path.join(out, "roms"))
        stem = file[:-4]
        game = {"file": file, "title": stem, "rom": "roms/" + file}
        # The menu's pictures, where the game has them.
        for key, picture in (("picture", stem + ".jpg"), ("mini", stem + "_mini.png")):
            source = os.path.join(args.run, "img", picture)
            if os.path.isfile(source):
                shutil.copy(source, os.path.join(out, "img"))
                game[key] = "img/" + picture
        games.append(game)
    with open(os.path.join(out, "games.json"), "w", encoding="utf-8") as listing:
        json.dump(games, listing, indent=1)
        listing.write("\n")


if __name__ == "__main__":
    main()
