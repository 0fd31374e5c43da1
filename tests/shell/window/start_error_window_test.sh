#!/usr/bin/env bash
# A broken ROM opened directly, as a file manager opens it, from a folder
# that is no run directory: its error stays in a window until a key is
# pressed, then the player ends with the status of an invalid ROM.
# usage: start_error_window_test.sh QVPLAY
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "$0")/in_xvfb.sh"

printf 'not a game at all' >"$work/Broken Game.qvr"
(cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" "Broken Game.qvr" \
  >"$work/out.txt" 2>&1) &
qvplay_pid=$!
window=$(timeout 20 xdotool search --sync --name 'qvplay' | head -n 1) || {
  echo "FAIL: no window"; cat "$work/out.txt"; exit 1; }
xdotool windowfocus --sync "$window"
# Longer than the menu's error screen stays.
sleep 5
if ! kill -0 "$qvplay_pid" 2>/dev/null; then
  echo "FAIL: the player ended before a key was pressed"; cat "$work/out.txt"; exit 1
fi
grep -q 'qvplay: .*' "$work/out.txt" || { echo "FAIL: no message on standard error"; cat "$work/out.txt"; exit 1; }
xdotool key x
status=0
for _ in $(seq 50); do kill -0 "$qvplay_pid" 2>/dev/null || break; sleep 0.1; done
wait "$qvplay_pid" || status=$?
qvplay_pid=
[[ $status == 2 ]] || { echo "FAIL: status $status after the key, not 2"; cat "$work/out.txt"; exit 1; }
# Its settings and values went to the data folder, not beside the ROM.
[[ ! -e "$work/high" && -d "$work/data/qvplay/high" ]] || { echo "FAIL: not in the data folder"; ls -R "$work"; exit 1; }
echo "the error stayed until a key"
