#!/usr/bin/env bash
# How long F7 takes in a real window under Xvfb for quick saves of 10 minutes
# and of an hour of play of each bundled game. The saves are records of
# headless runs with scripted play (a move every 45 ticks, a new game every
# 20 s), which quick saves read as they are.
# usage: quick_load_probe.sh RUN_DIR
set -euo pipefail

run_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/../tests/shell/window/in_xvfb.sh"

dir=$work/run
mkdir -p "$dir/high"
(cd "$run_dir" && tar cf - --exclude=./qvplay --exclude=./high --exclude=./screenshots .) | (cd "$dir" && tar xf -)
ln -s "$(readlink -f "$run_dir/qvplay")" "$dir/qvplay"

for ticks in 36000 216000; do
  python3 - "$ticks" >"$work/in$ticks.txt" <<'PY'
import sys
ticks = int(sys.argv[1])
print("1 -")
t, k = 2, 0
while t < ticks:
    press = "cross" if k % 27 == 0 else ("left" if k % 2 else "right")
    print(f"{t} {press}")
    print(f"{t + 3} -")
    t, k = t + 45, k + 1
PY
done

for game in "Egg Catch" "Tower Climb"; do
  for ticks in 36000 216000; do
    rm -f "$dir/high/$game.qsave"
    "$dir/qvplay" --headless --ticks "$ticks" --input "$work/in$ticks.txt" --record "$dir/high/$game.qsave" \
      "$dir/roms/$game.qvr" >/dev/null 2>&1
    rm -f "$dir/high/$game.sco"
    : >"$work/out.txt"
    (cd "$dir" && exec env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ./qvplay "roms/$game.qvr" >"$work/out.txt" 2>&1) &
    qvplay_pid=$!
    window=$(timeout 20 xdotool search --sync --name 'qvplay$' | head -n 1)
    xdotool windowfocus --sync "$window"
    sleep 1
    xdotool key F7
    for _ in $(seq 600); do
      grep -q "quick save loaded" "$work/out.txt" && break
      sleep 0.1
    done
    echo "$game, $((ticks / 3600)) min: $(grep -o 'quick save loaded.*' "$work/out.txt" || echo 'no load')"
    kill -TERM "$qvplay_pid"
    wait "$qvplay_pid" 2>/dev/null || true
    qvplay_pid=
  done
done
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
