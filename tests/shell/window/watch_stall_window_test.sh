#!/usr/bin/env bash
# --watch after a game stalls inside a call the player can only leave by
# starting afresh (a pattern match that runs for minutes): the fresh player
# keeps watching the folder, and a fixed script starts the game again.
# usage: watch_stall_window_test.sh QVPLAY
set -euo pipefail

qvplay=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

source "$(dirname "$0")/in_xvfb.sh"

mkdir -p "$work/stall"
game() {
  { picture_lua; cat <<LUA; } >"$work/stall/main.lua"
local background = system.newimage()
background.picture.data = picture(480, 272, 0x0010)
local frame = system.init(background, {}, function() end, function() end, {}, nil)
local ticks = 0
return function()
  ticks = ticks + 1
  system.savevalue('version', '$1 ' .. ticks)
  if '$1' == 'stalls' and ticks == 20 then
    string.find(('a'):rep(30000), ('.-'):rep(12) .. 'b')  -- minutes inside the C library
  end
  return frame()
end
LUA
}

game stalls
(cd "$work" && SDL_AUDIODRIVER=dummy exec "$qvplay" --root . --watch stall/ >"$work/out.txt" 2>&1) &
qvplay_pid=$!
timeout 20 xdotool search --sync --name 'qvplay$' >/dev/null
# The guard ends the stuck call after 8 s and the player starts afresh.
for _ in $(seq 200); do
  grep -q "stopped responding" "$work/out.txt" && break
  sleep 0.1
done
# Longer than an error screen stays before a player that is not watching ends.
sleep 6
if ! kill -0 "$qvplay_pid" 2>/dev/null; then
  echo "FAIL: the watching player ended after the game stalled"
  cat "$work/out.txt"
  exit 1
fi
game fixed
for _ in $(seq 100); do
  grep -qa "fixed" "$work/high/stall.sco" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$qvplay_pid" 2>/dev/null || true
wait "$qvplay_pid" || true
qvplay_pid=
if ! grep -qa "fixed" "$work/high/stall.sco"; then
  echo "FAIL: the fixed game did not start again"
  cat "$work/out.txt"
  exit 1
fi
echo "the watching player waited through the stall and started the fixed game"
