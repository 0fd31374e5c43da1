#!/usr/bin/env bash
# The Debian package that `make deb` made (and lintian passed), unpacked into
# a throwaway root with `dpkg -x`, as an install would put it: both programs
# say the package's version; the player plays each bundled game headless
# from the root's ROM files to a screen that is not blank; qvr finds each
# ROM sound; and the player started with no game makes the user's data
# folder from the root's share folder, its menu font a copy of DejaVu Sans
# taken through the package's link, and shows the menu until it is ended.
# The root gets the one file of fonts-dejavu-core that the link needs, as the
# package's dependency would put it there. Prints the package's size and
# Depends line.
# usage: deb_test.sh PACKAGE.deb
set -euo pipefail

deb=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [[ ! -f $font ]]; then
  echo "FAIL: $font is missing (fonts-dejavu-core; scripts/setup installs it)"
  exit 1
fi

echo "deb: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
version=$(dpkg-deb -f "$deb" Version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$deb" "$root"
mkdir -p "$root${font%/*}" && ln -s "$font" "$root$font"
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME"
qvplay=$root/usr/games/qvplay
qvr=$root/usr/bin/qvr
roms=$root/usr/share/qvplay/roms
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[[ $("$qvplay" --version) == "qvplay $version" ]] || fail "qvplay --version: $("$qvplay" --version)"
[[ $("$qvr" --version) == "qvr (qvplay) $version" ]] || fail "qvr --version: $("$qvr" --version)"

# Each bundled game: 600 ticks headless, in a folder of its own.
games=0
for rom in "$roms"/*.qvr; do
  name=$(basename "$rom" .qvr)
  games=$((games + 1))
  report=$("$qvr" check "$rom" 2>&1) || fail "qvr check $name: $report"
  [[ $report == Ok ]] || fail "qvr check $name: $report"
  play=$work/play/$name
  mkdir -p "$play"
  if ! (cd "$play" && "$qvplay" --headless --strict --ticks 600 --shot "600:$play/shot.png" "$rom"); then
    fail "the headless $name"
  elif ! python3 "$here/../support/screenshot_check.py" "$play/shot.png"; then
    fail "the screen of $name after 600 ticks"
  fi
done
((games > 0)) || fail "no bundled game in $roms"

# The menu, started where there is no roms/: the data folder from the root's
# share folder (a game put there shows which one), ended by SIGTERM (128 + 15).
cp "$roms/Egg Catch.qvr" "$roms/Only In The Package.qvr"
mkdir "$work/menu"
status=0
(cd "$work/menu" && timeout --preserve-status -s TERM 5 "$qvplay" 2>"$work/menu.err") || status=$?
[[ $status -eq 143 ]] || fail "the menu ended with status $status: $(cat "$work/menu.err")"
data=$XDG_DATA_HOME/qvplay
[[ -f "$data/roms/Only In The Package.qvr" ]] || fail "the data folder is not made from the package's share folder"
[[ -f $data/tahoma.ttf && ! -L $data/tahoma.ttf ]] && cmp -s "$data/tahoma.ttf" "$font" ||
  fail "the data folder's menu font is not a copy of DejaVu Sans"
! grep -q tahoma.ttf "$work/menu.err" || fail "the menu font: $(cat "$work/menu.err")"

if ((failures > 0)); then
  echo "deb: $failures failed"
  exit 1
fi
echo "deb: all passed"
