// Fuzz target for the script API: the bytes are a program for a driver game
// that calls every function of the system table and every property of image,
// picture, sound and timer objects with arguments drawn from a palette of
// awkward values (bounds, NaN, huge integers, damaged pictures, objects that
// are gone, tables, functions, finalisers). The driver runs during start-up,
// in every tick, in timers, key handlers, finalisers and coroutines; between ticks the
// harness presses buttons and draws, presents and mixes each frame as the
// player does. A fault in the host, the engine or the presentation shows as
// a sanitizer report; the player's own invariants are checked after every tick.
#include <lua.hpp>

#include <array>
#include <string>

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "game/tick.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/host_harness.h"

namespace {

// The driver. Operations and arguments are read from "input.bin" a byte at a
// time; every operation runs under pcall except the one that raises on
// purpose, so a script error never ends the run.
const char* const DRIVER = R"(
local input = system.loadbin("input.bin") or ""
local pos = 2  -- the first byte chose the presentation layout
local function byte()
  if pos > #input then return nil end
  pos = pos + 1
  return input:byte(pos - 1)
end
function fuzz_done() return pos > #input end

local NIL = {}
local consts = {NIL, true, false, 0, 1, -1, 2, 7, 8, 15, 16, 17, 100, 181, 255, 256, 272, 479, 480, 481,
  560, 1000, 65535, 65536, 100000, 2147483647, -2147483648, 2147483648, math.maxinteger, math.mininteger,
  0.5, -0.5, 1e300, 0/0, 1/0, -1/0, "", "a", "main.bs", "pic.rle", "snd.raw", "input.bin", "unit.bs",
  "missing.rle", "../main.bs", "a/b", string.rep("k", 40), string.rep("v", 100), "%s%n", "score", "\0"}
local dims = {0, 1, 2, 7, 8, 31, 100, 181, 240, 272, 480, 481, 560, 65535}
local fields = {"visible", "picture", "width", "height", "hint", "left", "top", "layer", "transparent",
  "center", "cursor", "dragcursor", "autosize", "stretch", "showhint", "parentshowhint", "onclick",
  "onmousedown", "onmousemove", "onmouseup", "data", "enabled", "ontimer", "tick", "interval", "nosuch"}
local functions = {"playsound", "stopsounds", "randomize", "random", "round", "now", "splittime",
  "inttostr", "loadvalue", "savevalue", "setbackground", "setzoom", "inputstate", "loadbin", "loadbs",
  "loadunit", "newimage", "newsound", "newtimer"}
local units = {"class", "classes", "controls", "dialogs", "extctrls", "fmod", "fmodtypes", "forms",
  "graphics", "jpeg", "math", "messages", "registry", "stdctrls", "sysutils", "windows", "nosuch", "unit"}
local objects = {}
local frame = nil
local run

local function pick(list, b) return list[(b or 0) % #list + 1] end

-- A picture's bytes: w × h, every row one opaque run of one colour.
local function picture(w, h, colour)
  local row = string.pack('>I2I2I2', 1, 1, 0x8000 | w) .. string.rep(string.pack('>I2', colour), w)
  local offsets = {}
  for r = 0, h - 1 do offsets[r + 1] = string.pack('>I4', r * #row) end
  return string.pack('>I2I2I4', w, h, w * h) .. table.concat(offsets) .. string.rep(row, h)
end
-- Rows that all share one transparent run: tall pictures cost little.
local function tall(w, h)
  return string.pack('>I2I2I4', w, h, 0) .. string.rep(string.pack('>I4', 0), h) .. string.pack('>I2I2I2', 1, 1, 1)
end
local function slice(length)
  local s = input:sub(pos, pos + length - 1)
  pos = pos + length
  return s
end

local function arg(depth)
  local b = byte()
  if b == nil then return nil end
  if b < #consts then
    local c = consts[b + 1]
    if c == NIL then return nil end
    return c
  elseif b < 100 then
    return objects[b % 16 + 1]
  elseif b < 120 then
    local ok, p = pcall(function() return objects[b % 16 + 1].picture end)
    return ok and p or nil
  elseif b < 160 then
    local w, h, colour = pick(dims, byte()), pick(dims, byte()), (byte() or 0) * 257
    if w * h > 600000 then w, h = 480, 560 end
    local kind = b % 4
    if kind == 0 then return picture(w, h, colour)
    elseif kind == 1 then local p = picture(w, h, colour); return p:sub(1, (byte() or 0) * #p // 256)
    elseif kind == 2 then return tall(w, h)
    else return slice((byte() or 0) * 4) end
  elseif b < 180 then
    return slice((byte() or 0) * 2 + b % 2)
  elseif b < 210 then
    if depth > 2 then return {} end
    local kind = b % 3
    if kind == 0 then return {arg(depth + 1), arg(depth + 1), arg(depth + 1), arg(depth + 1)}
    elseif kind == 1 then return {}
    else
      local t = {}
      for i = 1, (byte() or 0) % 8 do t[i] = arg(depth + 1) end
      return t
    end
  elseif b < 240 then
    local count = b % 4 + 1
    return function() run(count) end
  else
    return pick({system, string, "main.lua", objects, 3.25, -0.0}, b)
  end
end

local function object() return objects[(byte() or 0) % 16 + 1] end
local function slot() return (byte() or 0) % 16 + 1 end

local ops = {
  function() objects[slot()] = system.newimage() end,
  function() objects[slot()] = system.newsound() end,
  function() objects[slot()] = system.newtimer() end,
  function() local o, f = object(), pick(fields, byte()); o[f] = arg(0) end,
  function() local o, f = object(), pick(fields, byte()); local _ = o[f] end,
  function() local _ = tostring(object()) end,
  function()
    local name = pick(functions, byte())
    system[name](arg(0), arg(0), arg(0))
  end,
  function() objects[slot()] = nil end,
  function() setmetatable({}, {__gc = arg(0)}) end,
  function() collectgarbage(pick({"collect", "step", "count"}, byte())) end,
  function()
    frame = system.init(arg(0), arg(0), arg(0), arg(0), arg(0), arg(0))
  end,
  function() local _ = string.rep(arg(0), arg(0), arg(0)) end,
  "end of tick",
  function() object().picture.data = arg(0) end,
  function() system.setbackground(object().picture) end,
  "raise",
  function() system.loadunit(pick(units, byte())) end,
  function()
    local o = object()
    o.left, o.top, o.layer, o.visible = arg(0), arg(0), arg(0), arg(0)
  end,
  function() system.setzoom({arg(0), arg(0), arg(0), arg(0)}) end,
  function() system.playsound(object()) end,
  -- A coroutine that runs a few operations, yields, and runs more when resumed
  -- (by this operation or the next one), possibly from a timer or finaliser.
  function()
    local count = (byte() or 0) % 4 + 1
    local co = coroutine.create(function() run(count) coroutine.yield() run(count) end)
    objects[slot()] = co
    coroutine.resume(co)
  end,
  function()
    local co = object()
    if type(co) == "thread" then coroutine.resume(co) end
  end,
}

-- Runs up to `count` operations; stops early at the end of the input, and in
-- a tick at an end-of-tick operation.
run = function(count, in_tick)
  for _ = 1, count do
    local b = byte()
    if b == nil then return end
    local op = ops[b % #ops + 1]
    if op == "raise" then error("raised by the fuzz input")
    elseif op == "end of tick" then
      if in_tick then return end
    else
      pcall(op)
    end
  end
end

run(8)
return function()
  if frame then pcall(frame) end
  run(64, true)
end
)";

// A picture and a sound for loadbin, and a unit for loadunit.
std::string small_picture() {
  std::string bytes = {0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1, '\x80', 2, '\x12', '\x34', '\x56', '\x78'};
  return bytes;
}

constexpr int MAX_TICKS = 240;
constexpr int TICKS_AFTER_INPUT = 8;  // for timers and finalisers still to come
constexpr int64_t TICK_US = 16'667;
constexpr size_t MEMORY_LIMIT = 64u << 20;  // keeps each run fast; the limit's logic is the same

bool input_consumed(lua_State* L) {
  lua_getglobal(L, "fuzz_done");
  bool done = true;
  if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == LUA_OK) done = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return done;
}

void check_frame(const qvlua_t& host) {
  FUZZ_CHECK(host.memory_used <= host.memory_limit);
  qvlua_rect_t shown = qvlua_presented_rect(&host);
  if (host.fb == nullptr || host.width == 0 || host.height == 0) {  // a picture may be 0 rows high
    FUZZ_CHECK(shown.x == 0 && shown.y == 0 && shown.w == 0 && shown.h == 0);
    return;
  }
  FUZZ_CHECK(shown.x >= 0 && shown.y >= 0 && shown.w > 0 && shown.h > 0);
  FUZZ_CHECK(shown.x + shown.w <= host.width && shown.y + shown.h <= host.height);
}

// The screen the frames are presented on.
std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> screen_pixels{};
const pixels_t screen{reinterpret_cast<uint8_t*>(screen_pixels.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string input(reinterpret_cast<const char*>(bytes), size);
  const int32_t special = size > 0 ? bytes[0] % 3 : 0;
  bIsZoomEnabled = size > 0 && (bytes[0] & 4) != 0;

  // The scripts are encoded once: encoding is most of a short run's time.
  static const tar_member_t driver = stream_member("main.bs", DRIVER);
  static const tar_member_t unit = stream_member("unit.bs", "return {answer = 42}");
  game_t game;
  int created = game.create_from({driver,
                                  {"input.bin", input, ""},
                                  {"pic.rle", small_picture(), ""},
                                  {"snd.raw", std::string(64, '\x10'), ""},
                                  unit});
  if (created != 0 || game.host.L == nullptr) return 0;
  if (game.host.memory_used < MEMORY_LIMIT) game.host.memory_limit = MEMORY_LIMIT;

  int64_t now = 0;
  int quiet_ticks = 0;
  for (int tick = 0; tick < MAX_TICKS && quiet_ticks < TICKS_AFTER_INPUT; ++tick) {
    // Buttons go down and up in turn, Select among them, as a player's would.
    qvlua_set_button(&game.host, tick % QVLUA_BUTTONS, (tick / QVLUA_BUTTONS) % 2 == 0);
    now += TICK_US;
    game.tick(now);
    if (qvlua_stopped(&game.host)) break;
    check_frame(game.host);
    bk_sprites_blit();
    game_present(&game.host, special, screen);
    bk_sprites_unblit();
    (void)bk_sound_mix();
    if (input_consumed(game.host.L)) ++quiet_ticks;
  }
  return 0;
}
