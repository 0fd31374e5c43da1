#!/usr/bin/env bash
# The game clock in a real window under Xvfb: a game counts its ticks and the
# firings of a 100 ms timer and saves both every tick. Paused (P), it does
# not tick; fast-forwarded (Tab held), it ticks several times a sample; and
# in both its timer follows its ticks (one firing every six), not the wall
# clock. M and minus change the sound and are written to the settings file,
# the windowed game, recorded, replays headless to the same values, and a
# quick save (F5) loads (F7) back to its tick; the window's title names the game; F9 captures a GIF, and two
# captures in quick succession are two more files, with a screenshot's mode.
# Start held while paused shows the help overlay, and letting go hides it;
# the debug overlay (F3) is never in a screenshot.
# usage: game_clock_window_test.sh QVPLAY
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

source "$(dirname "$0")/in_xvfb.sh"

extra=

mkdir -p "$work/clock"
{ picture_lua; cat <<'LUA'; } >"$work/clock/main.lua"
local background = system.newimage()
background.picture.data = picture(480, 272, 0x0010)
local fires, ticks = 0, 0
local timer = system.newtimer()
timer.interval = 100
timer.ontimer = function() fires = fires + 1 end
timer.enabled = true
local frame = system.init(background, {}, function() end, function() end, {timer}, nil)
return function()
  ticks = ticks + 1
  system.savevalue('clock', 'T=' .. ticks .. ' F=' .. fires)
  return frame()
end
LUA

# Plays the game, runs the given steps in its window, ends it with SIGTERM
# (which saves its values) and prints "TICKS FIRINGS".
play() {
  rm -rf "$work/high"
  (cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --root . $extra clock/) &
  qvplay_pid=$!
  local window
  # The window names the game (clock/ plays as clock.qvr): "clock - qvplay".
  window=$(timeout 20 xdotool search --sync --name '^clock - qvplay$' | head -n 1) || {
    echo "FAIL: no window named after the game"
    exit 1
  }
  xdotool windowfocus --sync "$window"
  sleep 0.5
  "$@"
  kill -TERM "$qvplay_pid"
  wait "$qvplay_pid" || true
  qvplay_pid=
  python3 - "$work/high/clock.sco" <<'PY'
import re, sys
found = re.search(rb"T=(\d+) F=(\d+)", open(sys.argv[1], "rb").read())
print(found.group(1).decode(), found.group(2).decode())
PY
}

pause_for_two_seconds() {
  xdotool key p
  sleep 2
}
fast_forward_for_a_second_and_a_half() {
  xdotool key m minus  # sound off, then one step quieter (which turns it on again)
  xdotool keydown Tab
  sleep 1.5
  xdotool keyup Tab
}

quick_save_then_load() {
  sleep 0.5
  xdotool key F5
  sleep 1
  xdotool key F7
  sleep 0.3
  xdotool key p
  sleep 0.3
}

# Screenshots while paused: before Start, with the debug overlay shown (F3),
# while Start is held, after it.
help_while_paused() {
  xdotool key p
  sleep 0.3
  xdotool key F12
  sleep 0.3
  xdotool key F3
  sleep 0.3
  xdotool key F12
  sleep 0.3
  xdotool key F3
  sleep 0.3
  xdotool keydown Return
  sleep 0.4
  xdotool key F12
  sleep 0.3
  xdotool keyup Return
  sleep 0.4
  xdotool key F12
  sleep 0.3
}

capture_gifs() {
  xdotool key F9
  sleep 1
  xdotool key F9
  sleep 0.3
  # Started within a quarter of a second: most often in the same second,
  # which names both files.
  xdotool key --delay 80 F9 F9 F9 F9
  sleep 0.3
  xdotool key F12
  sleep 0.3
}

status=0
check() {
  local what=$1 ticks=$2 fires=$3 low=$4 high=$5
  echo "$what: $ticks ticks, $fires firings"
  if ((ticks < low || ticks > high)); then
    echo "FAIL: $what: $ticks ticks, not from $low to $high"
    status=1
  fi
  # The timer fires at every sixth tick of the game's own clock.
  if ((fires < ticks / 6 - 1 || fires > ticks / 6)); then
    echo "FAIL: $what: $fires firings in $ticks ticks: the timer does not follow the game's clock"
    status=1
  fi
}

# About half a second of play, then two paused seconds that add no ticks.
read -r ticks fires < <(play pause_for_two_seconds)
check "paused" "$ticks" "$fires" 10 90
# A second and a half held at up to eight ticks a sample, recorded.
extra="--record $work/clock.rec"
read -r ticks fires < <(play fast_forward_for_a_second_and_a_half)
extra=
check "fast-forward" "$ticks" "$fires" 300 1000
# The record, replayed headless, ends the game with the same values.
rm -rf "$work/high"
(cd "$work" && "$qvplay" --root . --headless --save-values --replay clock.rec clock/)
replayed=$(python3 -c "
import re, sys
print(*(g.decode() for g in re.search(rb'T=(\d+) F=(\d+)', open(sys.argv[1], 'rb').read()).groups()))" \
  "$work/high/clock.sco")
if [[ "$replayed" != "$ticks $fires" ]]; then
  echo "FAIL: the windowed record replayed headless ends at $replayed, the game at $ticks $fires"
  status=1
fi
# The sound keys were kept in the settings file.
if ! grep -qx "volume = 90" "$work/settings.txt" || ! grep -qx "mute = no" "$work/settings.txt"; then
  echo "FAIL: settings.txt after M and minus:"
  cat "$work/settings.txt" 2>/dev/null || echo "(none)"
  status=1
fi
# F5 after about a second, F7 a second later: the game is made again and
# played to the saved tick in a moment, then paused just after it.
read -r ticks fires < <(play quick_save_then_load)
saved=$(sed -n 's/^# end //p' "$work/high/clock.qsave")
echo "quick save at tick $saved; after the load and the pause: $ticks ticks, $fires firings"
if ((ticks < saved || ticks > saved + 40)); then
  echo "FAIL: the quick load did not come back to tick $saved (now at $ticks)"
  status=1
fi
check "quick load" "$ticks" "$fires" 30 200

# F9, a second, F9: an animated GIF of about twenty 480 x 272 frames; then
# two short ones, each a file of its own, and a screenshot, all of one mode.
rm -rf "$work/screenshots"
read -r ticks fires < <(play capture_gifs)
if ! python3 - "$work"/screenshots <<'PY'
import os, stat, sys
folder = sys.argv[1]
names = sorted(os.listdir(folder))
gifs = [n for n in names if n.endswith(".gif")]
pngs = [n for n in names if n.endswith(".png")]
assert len(gifs) == 3 and len(pngs) == 1 and len(names) == 4, names
frames = []
for name in gifs:
    data = open(os.path.join(folder, name), "rb").read()
    assert data[:6] == b"GIF89a", (name, data[:6])
    assert (data[6] | data[7] << 8, data[8] | data[9] << 8) == (480, 272), name
    assert data.endswith(b"\x3b"), name
    frames.append(data.count(b"\x21\xf9\x04"))  # one graphic control block a frame
assert 10 <= max(frames) <= 40, frames
modes = {n: stat.S_IMODE(os.stat(os.path.join(folder, n)).st_mode) for n in names}
assert len(set(modes.values())) == 1, modes
print(f"GIFs: {frames} frames; {', '.join(gifs)}; mode {oct(modes[pngs[0]])}")
PY
then
  echo "FAIL: no good GIFs from F9"
  status=1
fi

rm -rf "$work/screenshots"
read -r ticks fires < <(play help_while_paused)
if ! python3 - "$work"/screenshots <<'PY'
import os, sys
folder = sys.argv[1]
paths = sorted((os.path.join(folder, n) for n in os.listdir(folder)), key=lambda p: os.stat(p).st_mtime_ns)
assert len(paths) == 4, paths
before, debug, held, after = (open(p, "rb").read() for p in paths)
assert debug == before, "the debug overlay is in the screenshot"
assert held != before, "the overlay did not show while paused"
assert after == before, "the overlay stayed after Start was let go"
PY
then
  echo "FAIL: Start held while paused"
  status=1
fi
exit "$status"
