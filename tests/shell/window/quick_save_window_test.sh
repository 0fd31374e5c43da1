#!/usr/bin/env bash
# Quick save and load as a player meets them, in a real window under Xvfb.
# 1. Egg Catch, chosen from the menu after Tower Climb has run (both draw
#    random numbers), saved while paused, played on, and loaded twice: the
#    screen at each load is the screen at the save, pixel for pixel; and the
#    same after a fresh start of the player.
# 2. A high score made after the save survives the load and the end of the game.
# 3. A load that takes long shows its progress and Escape cancels it: the game
#    goes on where it was.
# usage: quick_save_window_test.sh RUN_DIR
set -euo pipefail

run_dir=$(cd "$1" && pwd)

source "$(dirname "$0")/in_xvfb.sh"

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# A copy of the run directory with the bundled games.
dir=$work/run
mkdir -p "$dir"
(cd "$run_dir" && tar cf - --exclude=./qvplay --exclude=./high --exclude=./screenshots .) | (cd "$dir" && tar xf -)
mkdir -p "$dir/high"
ln -s "$(readlink -f "$run_dir/qvplay")" "$dir/qvplay"

window=
limit=
start() {
  # $limit, when set, is the largest file the player may write (a full disk);
  # the signal a larger write raises is ignored, as a full disk raises none.
  (cd "$dir" && trap '' XFSZ && exec env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
    ${limit:+prlimit --fsize=$limit} ./qvplay "$@" >>"$dir/out.txt" 2>&1) &
  qvplay_pid=$!
  window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1) || {
    echo "FAIL: no window"
    cat "$dir/out.txt"
    exit 1
  }
  xdotool windowfocus --sync "$window"
  sleep 0.5
}

stop() {
  kill -TERM "$qvplay_pid" 2>/dev/null || true
  wait "$qvplay_pid" 2>/dev/null || true
  qvplay_pid=
}

# Waits up to 20 s (a loaded machine, a sanitized build) for a command to succeed.
wait_until() {
  for _ in $(seq 80); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.25
  done
}

# Holds KEY for SECONDS.
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# F12, then waits for the new screenshot and names it NAME.png.
shot() { take_shot "$dir" "$1"; }

same() {
  local differ
  differ=$(differing_bytes "$work/$1.png" "$work/$2.png")
  [[ $differ == 0 ]] || fail "$1 and $2 differ ($differ bytes of their pixel rows)"
}

# Down presses that take the menu from the first entry to ROM NAME.
downs_to() {
  python3 -c "
import os, sys
names = [n for n in os.listdir(sys.argv[1])]
print(names.index(sys.argv[2]))" "$dir/roms" "$1"
}

choose() {
  local index
  index=$(downs_to "$1")
  # Back to the top first: the menu keeps the last highlight.
  for _ in 1 2 3; do keys Up; done
  for _ in $(seq "$index"); do keys Down; done
  keys x
  sleep 1.5  # the confirmation sound plays for a second before the game starts
}

# ---- 1. Exact loads.
start
choose "Tower Climb.qvr"
keys x  # Game A
hold Right 0.6
hold Left 0.6
sleep 1
keys Escape
sleep 1
choose "Egg Catch.qvr"
keys x  # Game A
hold Left 0.5
sleep 1.5
hold Right 0.5
sleep 0.5
keys p
shot saved
keys F5
sleep 0.5
keys p
hold Left 0.7
sleep 1
hold Right 0.4
sleep 0.5
keys p
keys F7
sleep 2
shot loaded_once
keys F7
sleep 2
shot loaded_twice
stop
same saved loaded_once
same saved loaded_twice
echo "1. saved, played on, loaded twice: $(grep -c . <<<"$(ls "$work"/*.png)") screenshots compared"

# After a fresh start of the player: the game chosen from the menu, paused,
# loaded.
start
choose "Egg Catch.qvr"
keys p F7
sleep 2
shot loaded_after_restart
stop
same saved loaded_after_restart

# ---- 2. A high score made after the save is kept. The game counts its ticks;
# Cross makes the count its high score (saved at once), and a dot moves
# along with the ticks.
mkdir -p "$work/hiscore"
{ picture_lua; cat <<'LUA'; } >"$work/hiscore/main.lua"
local background = system.newimage()
background.picture.data = picture(480, 272, 0x0010)
local dot = system.newimage()
dot.picture.data = picture(8, 8, 0xFFE0)
dot.visible = true
local ticks, hi = 0, system.loadvalue('hi') or 0
local frame = system.init(background, {b = {'cross', 'Score'}}, function(key)
  if key == 'cross' and ticks > hi then
    hi = ticks
    system.savevalue('hi', hi)
  end
end, function() end, {}, nil)
return function()
  ticks = ticks + 1
  dot.left, dot.top = ticks % 472, (ticks // 472) % 264
  return frame()
end
LUA
python3 - "$dir/high/hiscore.sco" <<'PY'
import sys
open(sys.argv[1], "wb").write(bytes(777))
PY
start "$work/hiscore/"
sleep 0.5
keys F5
sleep 1.5
keys x  # the high score: about 120 ticks
sleep 0.3
keys F7
sleep 1
keys Escape
sleep 0.5
stop
high_score() {
  python3 - "$dir/high/hiscore.sco" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# The first entry: type, key at 8, value at 8 + 8 * 32.
print(data[8 + 256:8 + 256 + 64].split(b"\0")[0].decode() if data[0] == 2 else "none")
PY
}
hi=$(high_score)
echo "2. the high score after F5, a new high, F7 and leaving: $hi"
if [[ "$hi" == none ]] || ((hi < 60)); then fail "the high score made after the quick save was lost ($hi)"; fi

# ---- 3. A load that takes long: the save of the clock game made to end a
# day into the game, which takes many seconds to play again. Its progress
# shows, and Escape brings back the game as it was.
save=$dir/high/hiscore.qsave
sed -i 's/^# end .*/# end 5000000/' "$save"
start "$work/hiscore/"
sleep 1
keys p
shot before_load
keys F7
sleep 1.5
xdotool key Escape
sleep 1
if ! kill -0 "$qvplay_pid" 2>/dev/null; then fail "the player ended when the load was cancelled"; fi
shot after_cancel
stop
same before_load after_cancel
echo "3. a day-long load cancelled with Escape: the game went on where it was"

# Closing the player during a load ends it at once, with the values it had.
start "$work/hiscore/"
sleep 0.5
keys F7
sleep 1.5
kill -TERM "$qvplay_pid"
code=0
wait "$qvplay_pid" || code=$?
qvplay_pid=
if ((code != 143)); then fail "SIGTERM during a load ended the player with status $code, not 143"; fi
after=$(high_score)
if [[ "$after" != "$hi" ]]; then fail "closing during a load left the high score $after, not $hi"; fi
echo "4. closed during a load: status $code, the high score still $after"

# ---- 5. F5 on a full disk, and through a link planted where the save goes:
# the last good save stays as it was, the link's target is never written.
cp "$save" "$work/good.qsave"
limit=1200
start "$work/hiscore/"
keys F5
wait_until grep -q "quick save failed" "$dir/out.txt" || true
stop
limit=
cmp -s "$save" "$work/good.qsave" || fail "F5 on a full disk changed the last good save"
grep -q "quick save failed: cannot write high/hiscore.qsave: File too large" "$dir/out.txt" ||
  fail "F5 on a full disk did not say so"
echo precious >"$work/victim"
ln -sf "$work/victim" "$save"
start "$work/hiscore/"
keys F5
wait_until test -f "$save" -a ! -L "$save" || true
stop
[[ "$(cat "$work/victim")" == precious ]] || fail "F5 wrote through a link planted at the save's name"
[[ -f "$save" && ! -L "$save" ]] || fail "F5 did not put its save in place of the planted link"
ls -a "$dir/high" | grep -q '^\.hiscore' && fail "F5 left a temporary file behind"
echo "5. F5 on a full disk kept the last save; a planted link was replaced, its target untouched"
exit "$status"
