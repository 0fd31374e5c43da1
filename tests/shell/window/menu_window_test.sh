#!/usr/bin/env bash
# The menu in a real window under Xvfb: qvplay starts in a copy of the run
# directory, F12 saves what the window shows, and the screenshot is checked.
# usage: menu_window_test.sh RUN_DIR ASSETS_DIR [KEEP_DIR]
#   KEEP_DIR, when given, receives the screenshots to look at.
set -euo pipefail

run_dir=$(cd "$1" && pwd)
assets_dir=$(cd "$2" && pwd)
keep_dir=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

source "$(dirname "$0")/in_xvfb.sh"


# A copy of the run directory with the given ROM names (any bytes will do:
# the menu only lists them) and the program linked in.
make_directory() {
  local dir=$1
  shift
  mkdir -p "$dir"
  (cd "$run_dir" && tar cf - --exclude=./qvplay --exclude=./roms --exclude=./high --exclude=./screenshots .) |
    (cd "$dir" && tar xf -)
  mkdir -p "$dir/roms" "$dir/high"
  ln -s "$(readlink -f "$run_dir/qvplay")" "$dir/qvplay"
  for name in "$@"; do printf 'not read by the menu' >"$dir/roms/$name"; done
}

# Starts qvplay in DIR with SDL's audio DRIVER (the disk driver writes
# DIR/sound.raw), waits for its window and presses KEYS.
open_and_press() {
  local dir=$1 driver=$2
  shift 2
  (cd "$dir" && exec env -u SDL_VIDEODRIVER SDL_AUDIODRIVER="$driver" SDL_DISKAUDIOFILE="$dir/sound.raw" \
    ./qvplay >"$dir/out.txt" 2>&1) &
  qvplay_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1) || {
    echo "FAIL: no qvplay window"; cat "$dir/out.txt"; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep 0.3
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.2
  done
}

# Starts qvplay in DIR, presses KEYS, saves one screenshot with F12, checks
# that the program is still running, and quits it.
shoot() {
  local dir=$1
  shift
  open_and_press "$dir" dummy "$@"
  xdotool key F12
  for _ in $(seq 50); do
    compgen -G "$dir/screenshots/*.png" >/dev/null && break
    sleep 0.1
  done
  if ! kill -0 "$qvplay_pid" 2>/dev/null; then
    echo "FAIL: qvplay ended in the menu"; cat "$dir/out.txt"; exit 1
  fi
  kill "$qvplay_pid"  # SDL turns SIGTERM into the quit event, as closing the window does
  for _ in $(seq 50); do kill -0 "$qvplay_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$qvplay_pid" 2>/dev/null || true
  wait "$qvplay_pid" 2>/dev/null || true
  qvplay_pid=
  local shots=("$dir"/screenshots/*.png)
  [[ -f "${shots[0]}" ]] || { echo "FAIL: F12 saved no screenshot in $dir/screenshots"; cat "$dir/out.txt"; exit 1; }
  shot=${shots[0]}
}

# One game with its two pictures (PNG bytes under the .jpg name: SDL_image
# knows a picture by its bytes). Cross is not pressed: the menu stays.
make_directory "$work/one" "Test Game.qvr"
python3 "$here/menu_screenshot.py" picture "$work/one/img/Test Game.jpg" 480 212 3050a0
python3 "$here/menu_screenshot.py" picture "$work/one/img/Test Game_mini.png" 128 96 30c050
shoot "$work/one" Down
python3 "$here/menu_screenshot.py" check "$shot" "$assets_dir" with-game
[[ -n "$keep_dir" ]] && cp "$shot" "$keep_dir/menu_with_game.png"

# No games: the list says so, and Cross leaves the menu where it is.
make_directory "$work/empty"
shoot "$work/empty" x x
python3 "$here/menu_screenshot.py" check "$shot" "$assets_dir" empty
[[ -n "$keep_dir" ]] && cp "$shot" "$keep_dir/menu_empty.png"

# Escape, or Q, quits the menu at once with status 0.
for key in Escape q; do
  (cd "$work/one" && exec env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ./qvplay >"$work/one/out.txt" 2>&1) &
  qvplay_pid=$!
  window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1) || {
    echo "FAIL: no qvplay window"; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep 0.3
  xdotool key "$key"
  for _ in $(seq 30); do kill -0 "$qvplay_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$qvplay_pid" 2>/dev/null; then echo "FAIL: $key did not quit the menu"; exit 1; fi
  quit_status=0
  wait "$qvplay_pid" || quit_status=$?
  qvplay_pid=
  [[ $quit_status == 0 ]] || { echo "FAIL: $key quit the menu with status $quit_status"; exit 1; }
done

# Starts qvplay in DIR with its sound written to DIR/sound.raw (SDL's disk
# driver), presses KEYS, lets the music play a second and a half, and quits.
listen() {
  local dir=$1
  shift
  rm -f "$dir/sound.raw"
  open_and_press "$dir" disk "$@"
  sleep 1.5
  kill "$qvplay_pid"
  for _ in $(seq 50); do kill -0 "$qvplay_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$qvplay_pid" 2>/dev/null || true
  wait "$qvplay_pid" 2>/dev/null || true
  qvplay_pid=
}

# The loudest sample in DIR/sound.raw (16-bit stereo, 44100 Hz) of the
# music's first second, or (last) of the last half second written; 0 when
# silent.
loudest() {
  python3 - "$1/sound.raw" "${2:-first}" <<'PY'
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
if sys.argv[2] == "last":
    part = samples[-44100:]
else:
    start = next((i for i, v in enumerate(samples) if v != 0), len(samples))
    part = samples[start:start + 88200]
print(max((abs(v) for v in part), default=0))
PY
}

# The music follows the settings' volume and mute.
printf 'volume = 100\n' >"$work/one/settings.txt"
listen "$work/one"
full=$(loudest "$work/one")
printf 'volume = 50\n' >"$work/one/settings.txt"
listen "$work/one"
half=$(loudest "$work/one")
printf 'mute = yes\n' >"$work/one/settings.txt"
listen "$work/one"
muted=$(loudest "$work/one")
if ! ((full > 1000 && half * 10 < full * 6 && half * 10 > full * 4 && muted == 0)); then
  echo "FAIL: the menu's music at volume 100, 50 and muted peaks at $full, $half and $muted"; exit 1
fi

# M and minus act in the menu as in a game: the music is silenced, and
# settings.txt keeps what the user wrote around the lines they change.
printf '# mine\nvolume = 55\n\nkey.cross = x\n' >"$work/one/settings.txt"
listen "$work/one" m
if [[ $(loudest "$work/one" last) != 0 || $(grep -c 'mute = yes' "$work/one/settings.txt") != 1 ]]; then
  echo "FAIL: M did not silence the menu"; cat "$work/one/settings.txt"; exit 1
fi
listen "$work/one" minus
wanted=$'# mine\nvolume = 55\n\nkey.cross = x\nmute = no\nvolume = 90'
if [[ $(cat "$work/one/settings.txt") != "$wanted" ]]; then
  echo "FAIL: settings.txt after M and minus:"; cat "$work/one/settings.txt"; exit 1
fi
grep -q 'settings.txt:2: volume is 0 to 100' "$work/one/out.txt" || {
  echo "FAIL: the bad line was not reported"; cat "$work/one/out.txt"; exit 1; }

echo "menu window: 5 passed, 0 failed"
