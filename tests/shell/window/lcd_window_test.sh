#!/usr/bin/env bash
# The LCD look as a player meets it in a real window under Xvfb: a still game
# (a lit segment over its background) run with --lcd. F12 saves the screen as
# shown, look and all: the headless player's --lcd screen of the same game,
# pixel for pixel; F4 goes to the next level (strong to off) and the next F12
# is the frame with --lcd's contrast alone. settings.txt keeps the level F4
# chose last (soft) and nothing of --lcd's contrast, which held for the run
# only.
# usage: lcd_window_test.sh QVPLAY
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

source "$(dirname "$0")/in_xvfb.sh"

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

mkdir -p "$work/still"
{ picture_lua; cat <<'LUA'; } >"$work/still/main.lua"
local background = system.newimage()
background.picture.data = picture(480, 272, 0xC618)
segment = system.newimage()  -- kept: an image no one holds is collected
segment.picture.data = picture(40, 30, 0x2104)
segment.left = 200
segment.top = 120
return system.init(background, {}, function() end, function() end, {}, nil)
LUA

look=strong,contrast=140
(cd "$work" && "$qvplay" --headless --ticks 120 --shot 120:exact.png still/ >/dev/null)
(cd "$work" && "$qvplay" --headless --ticks 120 --shot 120:lcd.png --lcd "$look" still/ >/dev/null)
(cd "$work" && "$qvplay" --headless --ticks 120 --shot 120:contrast.png --lcd off,contrast=140 still/ >/dev/null)

(cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --root . --lcd "$look" still/ >"$work/out.txt" 2>&1) &
qvplay_pid=$!
window=$(timeout 20 xdotool search --sync --name '^still - qvplay$' | head -n 1) || {
  echo "FAIL: no window"
  cat "$work/out.txt"
  exit 1
}
xdotool windowfocus --sync "$window"
sleep 1

shot() { take_shot "$work" "$1"; }
same_pixels() { [[ $(differing_bytes "$1" "$2") == 0 ]]; }

shot strong
same_pixels "$work/strong.png" "$work/lcd.png" || fail "F12 with --lcd $look is not the headless --lcd screen"
same_pixels "$work/strong.png" "$work/exact.png" && fail "F12 with --lcd $look shows the exact frame"
xdotool key F4
sleep 2.5  # the notice goes
shot off
same_pixels "$work/off.png" "$work/contrast.png" || fail "F4 from strong: F12 is not the frame at contrast 140 alone"
same_pixels "$work/off.png" "$work/exact.png" && fail "F4 from strong dropped --lcd's contrast"
xdotool key F4
sleep 0.5

kill -TERM "$qvplay_pid"
wait "$qvplay_pid" || true
qvplay_pid=
grep -qx "lcd = soft" "$work/settings.txt" || fail "settings.txt does not keep F4's level: $(cat "$work/settings.txt")"
grep -q "contrast" "$work/settings.txt" && fail "settings.txt keeps --lcd's contrast: $(cat "$work/settings.txt")"
[[ $status == 0 ]] && echo "lcd window: all passed"
exit "$status"
