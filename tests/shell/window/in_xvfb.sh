# Sourced by the window tests: runs the calling script again inside a fresh
# Xvfb (24 bits deep), or skips it (status 77) when a tool is missing; then
# gives it a work directory ($work) and, at its exit, removes that and kills
# the player it started ($qvplay_pid) if it still runs.
if [[ -z "${QVPLAY_IN_XVFB:-}" ]]; then
  for tool in xvfb-run xdotool xauth; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is missing (scripts/setup installs xvfb, xauth and xdotool)"
      exit 77
    fi
  done
  export QVPLAY_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

work=$(mktemp -d)
# A player started outside a run directory works in the user's data folder:
# the test's own, never the user's.
export XDG_DATA_HOME="$work/data"
qvplay_pid=
cleanup() {
  if [[ -n "$qvplay_pid" ]] && kill -0 "$qvplay_pid" 2>/dev/null; then kill -9 "$qvplay_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# QVPLAY_TRACE=1 shows each command the test runs.
if [[ -n "${QVPLAY_TRACE:-}" ]]; then set -x; fi

# A Lua function picture(w, h, colour) that gives the bytes of a one-colour
# picture, for the games the window tests write.
picture_lua() {
  cat <<'LUA'
local function picture(w, h, colour)
  local row = string.pack('>I2I2I2', 1, 1, 0x8000 | w) .. string.rep(string.pack('>I2', colour), w)
  local offsets = {}
  for r = 0, h - 1 do offsets[r + 1] = string.pack('>I4', r * #row) end
  return string.pack('>I2I2I4', w, h, w * h) .. table.concat(offsets) .. string.rep(row, h)
end
LUA
}

# F12 in the player's window, then waits for the screenshot it saves in
# DIR/screenshots and moves it to $work/NAME.png (DIR/out.txt is shown when
# none comes).
take_shot() {
  local dir=$1 name=$2
  mkdir -p "$dir/screenshots"
  rm -f "$dir"/screenshots/*.png
  xdotool key F12
  for _ in $(seq 50); do
    compgen -G "$dir/screenshots/*.png" >/dev/null && break
    sleep 0.1
  done
  local taken=("$dir"/screenshots/*.png)
  if [[ ! -f "${taken[0]}" ]]; then
    echo "FAIL: F12 saved no screenshot for $name"
    cat "$dir/out.txt"
    exit 1
  fi
  mv "${taken[0]}" "$work/$name.png"
}

# How many bytes of their pixel rows two PNG files differ by ("a different
# size" when they are not the same size).
differing_bytes() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    at, idat, header = 8, b"", b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            header = data[at + 8:at + 16]
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return header, zlib.decompress(idat)
(size_a, a), (size_b, b) = pixels(sys.argv[1]), pixels(sys.argv[2])
print(sum(x != y for x, y in zip(a, b)) if size_a == size_b and len(a) == len(b) else "a different size")
PY
}
