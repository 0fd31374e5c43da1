#!/usr/bin/env python3
"""The layering of the code, as docs/architecture.md writes it down: each
folder includes only the folders its row allows, SDL is included only by the
desktop front end, and Lua's headers only by the host (and qvr, which
compiles scripts to check them). A folder of code that
the table does not know fails too."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
table = (root / "docs" / "architecture.md").read_text()

allowed = {}
for line in table.splitlines():
    cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
    if len(cells) != 4 or not cells[0].startswith("`"):
        continue
    folders = re.findall(r"`([a-z_]+)/`", cells[0])
    may = cells[3]
    for folder in folders:
        allowed[folder] = None if may == "anything" else set(re.findall(r"`([a-z_]+)`", may))

SDL_FOLDERS = {"platform", "shell"}
# qvr compiles a game's scripts to check them, as the host would load them.
LUA_FOLDERS = {"host", "tools"}
problems = []
code_folders = set()
for path in sorted(root.rglob("*")):
    if path.suffix not in (".cpp", ".h", ".hpp") or not path.is_file():
        continue
    relative = path.relative_to(root)
    top = relative.parts[0]
    if len(relative.parts) < 2 or top.startswith("build") or "node_modules" in relative.parts:
        continue
    code_folders.add(top)
    if top not in allowed:
        problems.append(f"{relative}: the folder {top}/ is not in docs/architecture.md's table")
        continue
    may = allowed[top]
    for number, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
        included = re.match(r'\s*#\s*include\s+"([a-z_]+)/', text)
        if included and may is not None and included.group(1) != top and included.group(1) not in may:
            problems.append(f"{relative}:{number}: {top}/ may not include {included.group(1)}/ ({text.strip()})")
        system = re.match(r"\s*#\s*include\s+<([^>]+)>", text)
        if system and may is not None:
            header = system.group(1)
            if header.startswith("SDL/") and top not in SDL_FOLDERS:
                problems.append(f"{relative}:{number}: SDL belongs to the desktop front end only")
            if re.match(r"(lua|lauxlib|lualib)(\.h|\.hpp)$", header) and top not in LUA_FOLDERS:
                problems.append(f"{relative}:{number}: Lua's headers belong to host/ (and qvr) only")

for problem in problems:
    print(problem)
print(f"{len(code_folders)} folders of code checked against {len(allowed)} rows: "
      f"{'ok' if not problems else str(len(problems)) + ' problems'}")
sys.exit(1 if problems else 0)
