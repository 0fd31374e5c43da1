#!/usr/bin/env bash
# The libretro core in RetroArch (Debian's), under a fresh Xvfb. For each
# bundled game: RetroArch loads it, runs 300 frames and exits cleanly, with
# a screenshot of the last frame that is not blank, the game's value file in
# the save folder RetroArch names, and a state saved as it exits. Egg Catch,
# which moves with no button pressed (Tower Climb waits on its title), is
# started again from that state and run 30 frames: it shows what 330 frames
# from the start show; with the core option qvplay_lcd = strong in
# RetroArch's options file, its 300th frame is another. RetroArch reads the
# core's info file (so it refuses run-ahead for the core) and gets a home and
# a configuration of its own, so that nothing of the machine's is used.
# Skipped (status 77) when a tool is missing; scripts/setup installs them.
# usage: retroarch_test.sh CORE ROMS_DIR INFO_DIR
set -euo pipefail

core=$(readlink -f "$1")
roms=$(cd "$2" && pwd)
info=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${QVPLAY_IN_XVFB:-}" ]]; then
  for tool in retroarch xvfb-run xauth python3; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is missing (scripts/setup installs retroarch, xvfb, xauth and python3)"
      exit 77
    fi
  done
  export QVPLAY_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME" "$work/saves" "$work/states" "$work/shots" "$work/info"
# A copy of the core's info file: RetroArch writes its cache beside it.
cp "$info/qvplay_libretro.info" "$work/info/"
# An empty main configuration: RetroArch's defaults, not /etc/retroarch.cfg.
: >"$work/retroarch.cfg"
cat >"$work/test.cfg" <<EOF
video_driver = "gl"
audio_driver = "null"
audio_sync = "false"
video_vsync = "false"
# The screenshot is the core's own frame, not what the window shows.
video_gpu_screenshot = "false"
video_scale = "1.0"
menu_driver = "rgui"
pause_nonactive = "false"
config_save_on_exit = "false"
savefile_directory = "$work/saves"
savestate_directory = "$work/states"
screenshot_directory = "$work/shots"
libretro_directory = "$(dirname "$core")"
libretro_info_path = "$work/info"
EOF

# Runs RetroArch on ROM for FRAMES frames with the settings of NAME.cfg as
# well, into NAME.png (the last frame) and NAME.log; false, after saying so,
# when it did not end cleanly.
play() {
  local rom=$1 frames=$2 name=$3
  if ! timeout 120 retroarch --verbose -c "$work/retroarch.cfg" --appendconfig="$work/test.cfg|$work/$name.cfg" \
    -L "$core" --max-frames="$frames" --max-frames-ss --max-frames-ss-path="$work/$name.png" "$roms/$rom" \
    >"$work/$name.log" 2>&1; then
    echo "FAIL: RetroArch did not end cleanly with $rom ($name)"
    tail -n 40 "$work/$name.log"
    return 1
  fi
}

status=0
for rom in "Egg Catch.qvr" "Tower Climb.qvr"; do
  # 300 frames and a state saved at the end; run-ahead asked for, and refused.
  printf 'savestate_auto_save = "true"\nrun_ahead_enabled = "true"\n' >"$work/first.cfg"
  if ! play "$rom" 300 first; then
    status=1
    continue
  fi
  if ! grep -q "qvplay: $rom started" "$work/first.log"; then
    echo "FAIL: the core did not start $rom"
    tail -n 40 "$work/first.log"
    status=1
  fi
  if ! grep -q "Run-Ahead unavailable" "$work/first.log"; then
    echo "FAIL: RetroArch did not read the core's info file"
    status=1
  fi
  if ! python3 "$here/../support/screenshot_check.py" "$work/first.png"; then
    echo "FAIL: no good screenshot of $rom"
    status=1
  fi
  values=$work/saves/${rom%.qvr}.sco
  if [[ ! -f "$values" || $(stat -c %s "$values") -ne 777 ]]; then
    echo "FAIL: no value file of $rom in RetroArch's save folder"
    status=1
  fi

  state=$work/states/${rom%.qvr}.state.auto
  if [[ ! -s "$state" ]]; then
    echo "FAIL: RetroArch saved no state of $rom"
    status=1
    continue
  fi
  [[ "$rom" == "Egg Catch.qvr" ]] || continue
  # The state loaded as RetroArch starts, then 30 frames: the 330th frame
  # from the start, which is not the 300th.
  printf 'savestate_auto_load = "true"\n' >"$work/loaded.cfg"
  : >"$work/straight.cfg"
  if ! play "$rom" 30 loaded || ! play "$rom" 330 straight; then
    status=1
    continue
  fi
  if ! grep -q "Auto-loading save state.*succeeded" "$work/loaded.log"; then
    echo "FAIL: RetroArch did not load the state of $rom"
    grep -i state "$work/loaded.log" || true
    status=1
  elif ! cmp -s "$work/loaded.png" "$work/straight.png"; then
    echo "FAIL: $rom from its state at frame 300 does not show frame 330"
    status=1
  elif cmp -s "$work/first.png" "$work/straight.png"; then
    echo "FAIL: $rom shows the same at frames 300 and 330: the state's check proves nothing"
    status=1
  fi

  # The LCD look as a core option, from RetroArch's options file: the 300th
  # frame is not the one shown without it.
  printf 'qvplay_lcd = "strong"\n' >"$work/options.opt"
  printf 'global_core_options = "true"\ncore_options_path = "%s"\n' "$work/options.opt" >"$work/lcd.cfg"
  if ! play "$rom" 300 lcd; then
    status=1
    continue
  fi
  if cmp -s "$work/first.png" "$work/lcd.png"; then
    echo "FAIL: $rom with the core option qvplay_lcd = strong shows what it shows without it"
    status=1
  fi
done
exit $status
