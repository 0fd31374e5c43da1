#!/usr/bin/env bash
# `make install` into a temporary prefix, then the desktop's view of it: the
# entry and the metadata pass their validators, the icon is there at every
# size, a .qvr file is of qvplay's type and opens with qvplay (under a
# private XDG home), both programs say the build's version, the player
# opens a window with the window's module it was installed with, and the
# manual pages and completions work.
# usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database xdg-mime mimetype help2man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every installed file of the desktop's side.
for file in bin/qvplay bin/qvr lib/qvplay/qvplay_window.so lib/qvplay/qvplay_menu.so lib/qvplay/qvplay_sound.so share/applications/qvplay.desktop share/mime/packages/qvplay.xml \
  share/metainfo/io.github.qvplay.qvplay.metainfo.xml share/icons/hicolor/scalable/apps/qvplay.svg \
  share/man/man1/qvplay.1 share/man/man1/qvr.1 share/bash-completion/completions/qvplay \
  share/bash-completion/completions/qvr share/doc/qvplay/README.md share/doc/qvplay/authoring.md; do
  [[ -s $prefix/$file ]] || fail "$file is not installed"
done
# Each PNG icon is a picture of its folder's size.
for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x$size/apps/qvplay.png
  measured=$(python3 -c 'import struct, sys; data = open(sys.argv[1], "rb").read(24)
print("%dx%d" % struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$icon" 2>&1) || true
  [[ $measured == "${size}x$size" ]] || fail "$icon: $measured"
done

# The validators say nothing but success.
if ! report=$(desktop-file-validate "$share/applications/qvplay.desktop" 2>&1) || [[ -n $report ]]; then
  fail "desktop-file-validate: $report"
fi
report=$(appstreamcli validate --no-net --pedantic "$share/metainfo/io.github.qvplay.qvplay.metainfo.xml" 2>&1) ||
  fail "appstreamcli: $report"
grep -q "<release version=\"$version\"" "$share/metainfo/io.github.qvplay.qvplay.metainfo.xml" ||
  fail "the AppStream release is not $version"

# The version, one for both programs and their manual pages.
[[ $("$prefix/bin/qvplay" --version) == "qvplay $version" ]] || fail "qvplay --version: $("$prefix/bin/qvplay" --version)"
[[ $("$prefix/bin/qvr" --version) == "qvr (qvplay) $version" ]] || fail "qvr --version: $("$prefix/bin/qvr" --version)"
for program in qvplay qvr; do
  page=$share/man/man1/$program.1
  grep -q "^\.TH ${program^^} \"1\" .* $version\"" "$page" || fail "$page: $(grep '^\.TH' "$page")"
  grep -qF -- '\-\-version' "$page" || fail "$page has no options"
done

# The file type and its handler, as a desktop sees them with this prefix only.
export XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config XDG_DATA_DIRS=$share
export XDG_CURRENT_DESKTOP= HOME=$work/home
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-mime-database "$share/mime"
update-desktop-database "$share/applications"
cp "$build/roms/Egg Catch.qvr" "$work/some.qvr"
[[ $(xdg-mime query filetype "$work/some.qvr") == application/x-qvplay-rom ]] ||
  fail "the type of some.qvr: $(xdg-mime query filetype "$work/some.qvr")"
[[ $(xdg-mime query default application/x-qvplay-rom) == qvplay.desktop ]] ||
  fail "the handler of application/x-qvplay-rom: $(xdg-mime query default application/x-qvplay-rom)"

# The installed player opens a window (SDL's dummy driver) with the module
# installed beside it, until it is ended (128 + 15).
mkdir -p "$work/window"
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status -s TERM 2 \
  "$prefix/bin/qvplay" --root "$work/window" "$work/some.qvr" >/dev/null 2>"$work/window.err" || status=$?
[[ $status -eq 143 ]] || fail "the installed player's window ended with status $status: $(cat "$work/window.err")"

# The installed qvr puts a game into the user's data folder, made from the
# installed share folder, where the menu finds it with its pictures.
"$prefix/bin/qvr" install "$work/some.qvr" >/dev/null || fail "qvr install some.qvr"
for file in roms/some.qvr img/some.jpg img/some_mini.png img/menu.png "roms/Egg Catch.qvr"; do
  [[ -f $XDG_DATA_HOME/qvplay/$file ]] || fail "qvr install made no $file in the data folder"
done

# Completion: (program, words so far, a word the completion must offer).
mkdir -p "$work/games/Tower" && touch "$work/games/Egg.qvr" "$work/games/notes.txt"
completions=(
  "qvplay|qvplay --rec|--record"
  "qvplay|qvplay --fra|--frame-log"
  "qvplay|qvplay games/E|games/Egg.qvr"
  "qvplay|qvplay games/T|games/Tower"
  "qvr|qvr pa|pack"
  "qvr|qvr check games/E|games/Egg.qvr"
  "qvr|qvr bs e|encode"
  "qvr|qvr cat $work/some.qvr ma|main.bs"
  "qvr|qvr pic|pictures"
  "qvr|qvr pictures games/E|games/Egg.qvr"
  "qvr|qvr pictures games/Egg.qvr Egg games/Egg --c|--colour"
  "qvr|qvr install games/E|games/Egg.qvr"
  "qvr|qvr install games/Egg.qvr --f|--force"
  "qvr|qvr new games/Tower --t|--title"
)
for row in "${completions[@]}"; do
  IFS='|' read -r program line wanted <<<"$row"
  offered=$(cd "$work" && PATH=$prefix/bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=($2); [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "_$1"; printf "%s\n" "${COMPREPLY[@]}"' _ "$share/bash-completion/completions/$program" "$program" "$line")
  grep -qxF -- "$wanted" <<<"$offered" || fail "completing \"$line\" offers $(echo $offered), not $wanted"
done
(cd "$work" && bash -c 'source "$1"; COMP_WORDS=(qvplay games/); COMP_CWORD=1; _qvplay; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$share/bash-completion/completions/qvplay" | grep -q notes.txt) && fail "qvplay completes a file that is not a ROM"

if ((failures > 0)); then
  echo "install: $failures failed"
  exit 1
fi
echo "install: all passed"
