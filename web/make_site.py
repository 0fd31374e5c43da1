#!/usr/bin/env python3
# Assembles the web page into one folder: the page, its scripts and style, the
# compiled player (qvplay_web.wasm), offthread.js (the texts of the game's
# worker, with the module's glue, and of the sound's worklet, which the page
# starts from Blob URLs so that it loads no script by URL but its own), the
# bundled games' ROMs and menu pictures from the desktop build's run
# directory, games.json, the list the page shows, and last the service worker
# (service_worker.js), which keeps every file of the folder for offline use.
#   make_site.py --run build/run --module build-web/web --out build-web/site
import argparse
import hashlib
import json
import os
import re
import shutil
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE_WORKER = "service_worker.js"


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


# The page and what it names: its stylesheet, icons, manifest and scripts,
# and the icons that the manifest names.
def page_files():
    page = read(os.path.join(HERE, "index.html"))
    names = ["index.html"]
    names += re.findall(r'<(?:script|link)[^>]*\s(?:src|href)="([^"]+)"', page)
    for manifest in [name for name in names if name.endswith(".webmanifest")]:
        names += [icon["src"] for icon in json.loads(read(os.path.join(HERE, manifest)))["icons"]]
    names = list(dict.fromkeys(names))
    return [name for name in names if not name.startswith(("http:", "https:", "data:"))]


def write_offthread(glue, out):
    worker = read(glue) + "\n" + read(os.path.join(HERE, "game_worker.js"))
    sound = read(os.path.join(HERE, "sound_worklet.js"))
    with open(out, "w", encoding="utf-8") as file:
        file.write("// Made by make_site.py: the texts of the game's worker (the module's glue,\n"
                   "// then game_worker.js) and of the sound's worklet (sound_worklet.js).\n")
        file.write(f"const OFFTHREAD_SOURCES = {{worker: {json.dumps(worker)}, sound: {json.dumps(sound)}}};\n")


# The service worker, after SITE_FILES (every file in `out`, as URLs
# relative to it, with "./" for the page at the folder's address) and
# SITE_VERSION (a hash of those files' names and contents and of the
# worker's own text): any change of the site makes a new cache.
def write_service_worker(out):
    files = []
    for folder, _, names in os.walk(out):
        files += [os.path.relpath(os.path.join(folder, name), out).replace(os.sep, "/") for name in names]
    files = sorted(file for file in files if file != SERVICE_WORKER)
    source = read(os.path.join(HERE, SERVICE_WORKER))
    digest = hashlib.sha256(source.encode("utf-8"))
    for file in files:
        with open(os.path.join(out, file), "rb") as content:
            data = content.read()
        digest.update(f"{file}\0{len(data)}\0".encode("utf-8") + data)
    urls = ["./"] + [urllib.parse.quote(file) for file in files]
    with open(os.path.join(out, SERVICE_WORKER), "w", encoding="utf-8") as worker:
        worker.write('"use strict";\n'
                     "// Made by make_site.py: the site's files and their version, then service_worker.js.\n")
        worker.write(f"const SITE_VERSION = {json.dumps(digest.hexdigest()[:16])};\n")
        worker.write(f"const SITE_FILES = {json.dumps(urls, indent=0)};\n")
        worker.write(source)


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
    write_service_worker(out)


if __name__ == "__main__":
    main()
