#!/usr/bin/env python3
# Publishes one game as a web page: the site's page with its stylesheet,
# scripts and icon written into it, and the player and the game's ROM in it as
# base64 (window.QV_EMBEDDED), so that the single file plays that game alone,
# opened from disk or from any static host; beside it, a zip of it for an
# "HTML" upload (itch.io).
#   export_game.py --site build-web/site --rom GAME.qvr --out OUT/ [--title TITLE] [--qvr PATH]
import argparse
import base64
import html
import json
import mimetypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

TAG = re.compile(r"<(script|link|title)\b([^>]*)>", re.IGNORECASE)
ATTRIBUTE = re.compile(r"""([^\s=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?""")
# A page opened from disk loads nothing by URL: what is left naming a file of
# the site after the inlining is a fault of the page.
LOCAL_REFERENCE = re.compile(r"""<[a-z]+\b[^>]*\s(?:src|href)\s*=\s*["']?(?![a-z][a-z0-9+.-]*:|#|//)([^"'\s>]+)""",
                             re.IGNORECASE)


class Refused(Exception):
    pass


def attributes(text):
    return {match.group(1).lower(): next((value for value in match.group(2, 3, 4) if value is not None), "")
            for match in ATTRIBUTE.finditer(text)}


def tag(name, attrs):
    return "<" + name + "".join(f' {key}="{html.escape(value)}"' if value else f" {key}" for key, value in attrs.items()) + ">"


def site_file(site, name):
    path = os.path.join(site, html.unescape(name).split("?")[0].split("#")[0])
    if not os.path.isfile(path):
        raise Refused(f"{path}, which the page names, is missing")
    return path


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


# The HTML parser ends a script at the first "</script" in it, and "<!--"
# followed by "<script" in a script changes where it ends; written as
# "<\/script" and "<\!--" they mean the same in a JavaScript string, regular
# expression or template, where such texts occur.
def script_text(text):
    text = re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)
    return text.replace("<!--", "<\\!--")


def style_text(text):
    return re.sub(r"</(style)", r"<\\/\1", text, flags=re.IGNORECASE)


def data_url(path):
    kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
    return f"data:{kind};base64,{base64.b64encode(read_bytes(path)).decode('ascii')}"


# JSON inside a script: "<" written as \u003c so that no text in it (the
# title) can end the script.
def script_json(value):
    return json.dumps(value, ensure_ascii=False).replace("<", "\\u003c").replace(">", "\\u003e")


def inline_page(site, page, embedded, title):
    notes = []
    pieces, at, first_script = [], 0, None
    for match in TAG.finditer(page):
        kind, attrs = match.group(1).lower(), attributes(match.group(2))
        end, replacement = match.end(), None
        if kind == "title":
            close = page.lower().find("</title>", end)
            if close >= 0:
                end, replacement = close + len("</title>"), f"<title>{html.escape(title)}</title>"
        elif kind == "script":
            if first_script is None:
                first_script = len(pieces)
            if "src" in attrs:
                close = re.compile(r"\s*</script\s*>", re.IGNORECASE).match(page, end)
                if not close:
                    raise Refused(f"the script tag {match.group(0)} is not closed at once")
                end = close.end()
                text = script_text(read_text(site_file(site, attrs["src"])))
                kept = {key: value for key, value in attrs.items() if key not in ("src", "defer", "async")}
                replacement = tag("script", kept) + text + "</script>"
        else:
            relations = attrs.get("rel", "").lower().split()
            href = attrs.get("href", "")
            if "stylesheet" in relations:
                replacement = f"<style>{style_text(read_text(site_file(site, href)))}</style>"
            elif "manifest" in relations:
                replacement = ""
            elif any("icon" in relation for relation in relations) and href:
                replacement = tag("link", {**attrs, "href": data_url(site_file(site, href))})
            elif href and not re.match(r"[a-z][a-z0-9+.-]*:|//", href, re.IGNORECASE):
                notes.append(f"left out <link rel=\"{attrs.get('rel', '')}\" href=\"{href}\">, a file of the site")
                replacement = ""
        pieces.append(page[at:match.start()])
        pieces.append(match.group(0) if replacement is None else replacement)
        at = end
    pieces.append(page[at:])
    if first_script is None:
        raise Refused("the page has no script")
    pieces.insert(first_script + 1, f"<script>window.QV_EMBEDDED = {script_json(embedded)};</script>\n")
    result = "".join(pieces)

    # Only the markup between the scripts and styles can name a file.
    markup = re.sub(r"<(script|style)\b[^>]*>.*?</\1\s*>", "", result, flags=re.IGNORECASE | re.DOTALL)
    for match in LOCAL_REFERENCE.finditer(markup):
        if not match.group(0).lower().startswith("<a"):
            raise Refused(f"the page loads {match.group(1)} by URL, which a page opened from disk cannot")
    return result, notes


def checked_rom(rom, qvr):
    if not os.path.isfile(rom):
        raise Refused(f"{rom} is not a file")
    if not qvr:
        raise Refused("qvr, which checks the game, was not found: give its path with --qvr")
    check = subprocess.run([qvr, "check", rom], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    said = check.stdout.strip()
    if check.returncode != 0:
        raise Refused(f"{rom} is not a game qvr accepts:\n{said}")
    return [] if said == "Ok" else [said]


def write_whole(path, write):
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".export-")
    os.close(handle)
    try:
        write(temporary)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def default_qvr():
    built = os.path.join(HERE, "..", "build", "tools", "qvr")
    return built if os.access(built, os.X_OK) else shutil.which("qvr")


def export(site, rom, out, title, qvr):
    notes = checked_rom(rom, qvr)
    file = os.path.basename(rom)
    stem = os.path.splitext(file)[0]
    title = title or stem
    wasm = read_bytes(site_file(site, "qvplay_web.wasm"))
    game = read_bytes(rom)
    embedded = {"wasm": base64.b64encode(wasm).decode("ascii"),
                "games": [{"file": file, "title": title, "rom": base64.b64encode(game).decode("ascii")}]}
    page, inline_notes = inline_page(site, read_text(site_file(site, "index.html")), embedded, title)
    notes += inline_notes

    os.makedirs(out, exist_ok=True)
    index = os.path.join(out, "index.html")
    archive = os.path.join(out, stem + ".zip")
    page_bytes = page.encode("utf-8")

    def write_index(path):
        with open(path, "wb") as target:
            target.write(page_bytes)

    # A fixed date keeps the same page giving the same zip.
    def write_zip(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as target:
            entry = zipfile.ZipInfo("index.html", date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            target.writestr(entry, page_bytes)

    write_whole(index, write_index)
    write_whole(archive, write_zip)
    for note in notes:
        print(f"export_game: {note}")
    print(f"{index}: {len(page_bytes)} bytes (the player {len(wasm)} bytes and {file} {len(game)} bytes, "
          f"in base64)")
    print(f"{archive}: {os.path.getsize(archive)} bytes")


def main():
    parser = argparse.ArgumentParser(description="Writes one game as a single web page and a zip of it.")
    parser.add_argument("--site", required=True, help="the built web site (make web: build-web/site)")
    parser.add_argument("--rom", required=True, help="the game's .qvr file")
    parser.add_argument("--out", required=True, help="the folder for index.html and GAME.zip")
    parser.add_argument("--title", help="the page's title (the ROM's file name without .qvr by default)")
    parser.add_argument("--qvr", default=default_qvr(), help="the qvr that checks the game")
    args = parser.parse_args()
    try:
        export(args.site, args.rom, args.out, args.title, args.qvr)
    except (Refused, OSError, UnicodeDecodeError) as error:
        sys.exit(f"export_game: {error}")


if __name__ == "__main__":
    main()
