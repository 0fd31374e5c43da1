#!/usr/bin/env bash
# The libretro core in RetroArch (Debian's), under a fresh Xvfb: each bundled
# game loads, runs 300 frames and RetroArch exits cleanly, with a screenshot
# of the last frame that is not blank, and the game's value file in the save
# folder RetroArch names. RetroArch gets a home and a configuration of its
# own, so that nothing of the machine's is used. Skipped (status 77) when a
# tool is missing; scripts/setup installs them.
# usage: retroarch_test.sh CORE ROMS_DIR
set -euo pipefail

core=$(readlink -f "$1")
roms=$(cd "$2" && pwd)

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
mkdir -p "$HOME" "$work/saves" "$work/states" "$work/shots"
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
libretro_info_path = "$work/info"
EOF

status=0
for rom in "Egg Catch.qvr" "Tower Climb.qvr"; do
  shot=$work/${rom%.qvr}.png
  log=$work/${rom%.qvr}.log
  if ! timeout 120 retroarch --verbose -c "$work/retroarch.cfg" --appendconfig="$work/test.cfg" -L "$core" \
    --max-frames=300 --max-frames-ss --max-frames-ss-path="$shot" "$roms/$rom" >"$log" 2>&1; then
    echo "FAIL: RetroArch did not end cleanly with $rom"
    tail -n 40 "$log"
    status=1
    continue
  fi
  if ! grep -q "qvplay: $rom started" "$log"; then
    echo "FAIL: the core did not start $rom"
    tail -n 40 "$log"
    status=1
  fi
  # The screenshot: an 8-bit RGB or RGBA PNG whose pixels are not all alike.
  if ! python3 - "$shot" <<'PY'; then
import struct, sys, zlib

data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
at, idat, header = 8, b"", None
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
width, height, depth, colour, _, _, interlace = header
if depth != 8 or colour not in (2, 6) or interlace != 0:
    sys.exit("a PNG of a kind this check does not read")
step = 3 if colour == 2 else 4
stride = width * step
raw = zlib.decompress(idat)
previous = bytearray(stride)
colours = set()
for y in range(height):
    kind = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        left = row[i - step] if i >= step else 0
        up = previous[i]
        corner = previous[i - step] if i >= step else 0
        if kind == 1:
            row[i] = (row[i] + left) & 255
        elif kind == 2:
            row[i] = (row[i] + up) & 255
        elif kind == 3:
            row[i] = (row[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    if y % 4 == 0:
        colours.update(bytes(row[x:x + 3]) for x in range(0, stride, step * 4))
    previous = row
if len(colours) < 8:
    sys.exit("the screenshot is blank: %d colours" % len(colours))
PY
    echo "FAIL: no good screenshot of $rom"
    tail -n 40 "$log"
    status=1
  fi
  values=$work/saves/${rom%.qvr}.sco
  if [[ ! -f "$values" || $(stat -c %s "$values") -ne 777 ]]; then
    echo "FAIL: no value file of $rom in RetroArch's save folder"
    status=1
  fi
done
exit $status
