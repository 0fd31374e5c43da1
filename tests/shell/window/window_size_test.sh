#!/usr/bin/env bash
# The window's size under Xvfb (1280 x 800): a --scale too large for the
# screen is reduced; a resized window keeps the largest whole enlargement
# that fits; F11 fills the screen and Escape leaves fullscreen, not the game.
# usage: window_size_test.sh QVPLAY RUN_DIR
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
run_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/in_xvfb.sh"


(cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --scale 3 --frame-log "$work/frames.log" \
  "$run_dir/roms/Egg Catch.qvr" 2>"$work/err.txt") &
qvplay_pid=$!
window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1) || { echo "FAIL: no window"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 0.5

status=0
xdotool windowsize "$window" 1000 600
sleep 0.8
xdotool key F11
sleep 0.8
xdotool key Escape
sleep 0.8
if ! kill -0 "$qvplay_pid" 2>/dev/null; then
  echo "FAIL: Escape in fullscreen left the game"
  status=1
fi
kill -TERM "$qvplay_pid"
wait "$qvplay_pid" || true
qvplay_pid=

grep -q "Scale 3 is too large for this screen: 2" "$work/err.txt" || { echo "FAIL: --scale 3 was not reduced"; cat "$work/err.txt"; status=1; }
# The sizes the frames were shown at, in order, each once.
sizes=$(awk '$1 == "flip" { print $3, $4 }' "$work/frames.log" | uniq | tr '\n' ',')
echo "shown at: $sizes"
for wanted in "960x544 x2" "1000x600 x2" "1280x800 x2"; do
  [[ ",$sizes" == *",$wanted,"* ]] || { echo "FAIL: never shown at $wanted"; status=1; }
done
# Escape left fullscreen for the window of the scale.
[[ "$sizes" == *"1280x800 x2,960x544 x2," ]] || { echo "FAIL: Escape did not come back to 960x544"; status=1; }

# Smooth: fullscreen is filled by the largest picture of the screen's shape;
# a window of a whole enlargement stays sharp.
(cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --smooth --frame-log "$work/smooth.log" \
  "$run_dir/roms/Egg Catch.qvr" 2>"$work/err.txt") &
qvplay_pid=$!
window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1) || { echo "FAIL: no window"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool key F11
sleep 0.8
kill -TERM "$qvplay_pid"
wait "$qvplay_pid" || true
qvplay_pid=
sizes=$(awk '$1 == "flip" { print $3, $4 }' "$work/smooth.log" | uniq | tr '\n' ',')
echo "smooth, shown at: $sizes"
[[ "$sizes" == "960x544 x2,1280x800 x2.67," ]] || { echo "FAIL: smooth fullscreen"; status=1; }
exit "$status"
