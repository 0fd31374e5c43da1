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
