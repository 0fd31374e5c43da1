#!/usr/bin/env bash
# A game folder whose sound takes many seconds to convert, started in a real
# window under Xvfb: the window answers while the folder is packed, Escape
# stops the packing at once, and so does closing the player.
# usage: pack_window_test.sh QVPLAY
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

source "$(dirname "$0")/in_xvfb.sh"

mkdir -p "$work/slow"
{ picture_lua; cat <<'LUA'; } >"$work/slow/main.lua"
local background = system.newimage()
background.picture.data = picture(480, 272, 0x0010)
return system.init(background, {}, function() end, function() end, {}, nil)
LUA
# 120,000 frames at 173 Hz: about 30 million at 44100 Hz, many seconds of
# the best converter's work.
python3 - "$work/slow/hum.wav" <<'PY'
import math, struct, sys
frames = 120000
data = b"".join(struct.pack("<h", int(8000 * math.sin(i / 7))) for i in range(frames))
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 173, 346, 2, 16)
open(sys.argv[1], "wb").write(header + b"data" + struct.pack("<I", len(data)) + data)
PY

status=0
# Starts the player on the folder and waits for its window; then does $1
# and prints how long the player took to end after it.
stop_with() {
  (cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --root . slow/ >"$work/out.txt" 2>&1) &
  qvplay_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1)
  xdotool windowfocus --sync "$window"
  sleep 1.5
  if ! kill -0 "$qvplay_pid" 2>/dev/null; then
    echo "FAIL: the player ended while it packed"
    status=1
    return
  fi
  local started=$EPOCHREALTIME code=0
  if [[ $1 == escape ]]; then xdotool key Escape; else kill -TERM "$qvplay_pid"; fi
  wait "$qvplay_pid" || code=$?
  qvplay_pid=
  local took
  took=$(python3 -c "print(round($EPOCHREALTIME - $started, 2))")
  echo "$1 while packing: the player ended in $took s with status $code"
  # Far less than the conversion's many seconds, which a player waiting for
  # the packing would take; room for a loaded machine and the sanitizers.
  if python3 -c "import sys; sys.exit(0 if $took < 4 else 1)"; then :; else
    echo "FAIL: $1 took $took s to end the packing player"
    status=1
  fi
}

stop_with escape
stop_with close
exit "$status"
