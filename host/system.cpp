// The system table: the host's functions for scripts (buttons, background,
// zoom, time, rounding, random numbers, sound), completed by the bootstrap unit.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "engine/bk_rand.h"
#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/builtin.h"
#include "host/qvlua.h"
#include "host/script_stream.h"
#include "host/sound.h"
#include "host/value_store.h"

namespace {

constexpr int32_t SCREEN_WIDTH = 480;

// Button slots 1 to 16 as scripts see them; slot 0 is never reported.
const char* const button_names[QVLUA_BUTTONS] = {
    nullptr, "up", "down", "left", "right", "a", "b", "x", "y",
    "l1", "r1", "l2", "r2", "l3", "r3", "select", "start",
};

// The keyboard key of each slot, for the help overlay's caps; "" for none.
std::string key_names[QVLUA_BUTTONS];

// Where the bootstrap keeps its help switch in the registry.
constexpr const char* SHOW_HELP_KEY = "qvplay.showhelp";

int l_playsound(lua_State* L) {
  bk_sound_t* sound = qvlua_check_sound(L, 1);
  bool repeat = lua_toboolean(L, 2);
  bk_sound_stop_all();
  bk_sound_play(sound, repeat, nullptr);
  return 0;
}

int l_stopsounds(lua_State*) {
  bk_sound_stop_all();
  return 0;
}

int l_randomize(lua_State*) {
  bk_srand(static_cast<uint64_t>(qvlua_calendar()));
  return 0;
}

int l_random(lua_State* L) {
  if (lua_isnumber(L, 1)) {
    // The generator scales into a signed 32-bit range: a bound past it, or
    // below 0, would give numbers outside 0 to n - 1. A number with no
    // integer value counts as 0, and random(0) is 0.
    lua_Integer n = lua_tointegerx(L, 1, nullptr);
    luaL_argcheck(L, n >= 0 && n <= INT32_MAX, 1, "out of range (0 to 2147483647)");
    lua_pushinteger(L, bk_random(0, static_cast<int32_t>(n) - 1));
  } else {
    lua_pushnumber(L, bk_rand() * 2.3283064365386963e-10);
  }
  return 1;
}

// math.random's generator: the engine's kind of generator with a state of
// its own, the same on every platform (the C library's differs from one to
// the next), kept across games like system.random's.
uint64_t math_random_state = 0;

// Nearest integral value, ties to even, always a float.
int l_round(lua_State* L) {
  double x = luaL_checknumber(L, 1);
  double below_value = std::floor(x);
  double above_value = std::ceil(x);
  double below = x - below_value;
  double above = above_value - x;
  double result;
  if (below < above) result = below_value;
  else if (below > above) result = above_value;
  else result = std::fmod(below_value, 2.0) != 0 ? above_value : below_value;
  lua_pushnumber(L, result);
  return 1;
}

int l_now(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(qvlua_calendar()));
  return 1;
}

// In the calendar's zone: the machine's local time, or a fixed offset from
// UTC (the same on every machine, for runs that repeat).
int l_splittime(lua_State* L) {
  const lua_Integer given = luaL_checkinteger(L, 1);
  struct tm local;
  bool split = false;
  if (qvlua_calendar_zone_fixed()) {
    const lua_Integer offset = qvlua_calendar_zone_offset();
    if ((offset >= 0 && given <= LUA_MAXINTEGER - offset) || (offset < 0 && given >= LUA_MININTEGER - offset)) {
      auto seconds = static_cast<time_t>(given + offset);
      split = gmtime_r(&seconds, &local) != nullptr;
    }
  } else {
    auto seconds = static_cast<time_t>(given);
    split = localtime_r(&seconds, &local) != nullptr;
  }
  if (!split) return luaL_argerror(L, 1, "time out of range");
  const lua_Integer parts[] = {local.tm_hour, local.tm_min, local.tm_sec, 0,
                               local.tm_mday, local.tm_mon + 1, static_cast<lua_Integer>(local.tm_year) + 1900};
  for (lua_Integer part : parts) lua_pushinteger(L, part);
  return 7;
}

int l_inttostr(lua_State* L) {
  lua_settop(L, 1);
  lua_tolstring(L, 1, nullptr);
  return 1;
}

size_t background_bytes(int32_t width, int32_t height) {
  return (static_cast<size_t>(width) * static_cast<size_t>(height) + 1) * sizeof(uint16_t);
}

int l_setbackground(lua_State* L) {
  qvlua_t* host = qvlua_host(L);
  const bk_image_t* image = qvlua_check_picture_image(L, 1);
  if (image == nullptr) return luaL_argerror(L, 1, "the picture holds no image");
  int32_t width = image->width > SCREEN_WIDTH ? image->width : SCREEN_WIDTH;
  int32_t height = image->height;
  // The new background and the old one exist together for a moment.
  const size_t needed = background_bytes(width, height);
  if (!qvlua_reserve(L, host, needed)) return luaL_error(L, "out of memory");
  // Making room may have run finalisers that changed the picture.
  image = qvlua_check_picture_image(L, 1);
  if (image == nullptr || std::max(image->width, SCREEN_WIDTH) != width || image->height != height) {
    qvlua_release(host, needed);
    return luaL_error(L, "the picture changed while the background was made");
  }
  const size_t old = host->fb != nullptr ? background_bytes(host->width, host->height) : 0;
  if (bk_backgrnd_create(width, height) != 0) {
    qvlua_release(host, needed);
    return luaL_error(L, "out of memory");
  }
  qvlua_release(host, old);
  int32_t x = (width - image->width) / 2;
  host->fb = bk_backgrnd_fb(&host->width, &host->height);
  bk_backgrnd_clear(0);
  bk_image_blit_nobg(image, x, 0);
  bk_sprites_translate(x, 0);
  qvlua_set_fb(host->width, host->height);
  return 0;
}

int l_setzoom(lua_State* L) {
  qvlua_t* host = qvlua_host(L);
  if (!lua_istable(L, 1)) {
    qvlua_zoom(host, -1, -1, -1, -1);
    return 0;
  }
  int32_t rectangle[4];
  for (int i = 0; i < 4; ++i) {
    lua_geti(L, 1, i + 1);
    int is_integer = 0;
    lua_Integer value = lua_tointegerx(L, -1, &is_integer);
    if (!is_integer) return luaL_argerror(L, 1, "a zoom rectangle is four integers: x, y, width, height");
    rectangle[i] = static_cast<int32_t>(value);
    lua_pop(L, 1);
  }
  qvlua_zoom(host, rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
  return 0;
}

int l_inputstate(lua_State* L) {
  qvlua_t* host = qvlua_host(L);
  if (lua_istable(L, 1)) lua_settop(L, 1);
  else lua_createtable(L, 0, QVLUA_BUTTONS);
  for (int slot = 1; slot < QVLUA_BUTTONS; ++slot) {
    lua_pushboolean(L, host->input[slot] != 0);
    lua_setfield(L, -2, button_names[slot]);
  }
  return 1;
}

// ---- Private to the bootstrap unit (and, through it, the built-in units).

// "main.lua:6: ", the place of the game's own line that led here: the first
// frame up the stack that is neither a C function nor a built-in unit's. An
// error raised for a game's wrong argument to a built-in function is placed
// there, however many of the player's frames lie between. "" when there is
// none.
int l_where(lua_State* L) {
  lua_Debug frame;
  for (int level = 1; lua_getstack(L, level, &frame); ++level) {
    if (!lua_getinfo(L, "Sl", &frame) || frame.currentline <= 0) continue;
    if (qvlua_builtin_chunk(frame.source)) continue;
    lua_pushfstring(L, "%s:%d: ", frame.short_src, frame.currentline);
    return 1;
  }
  lua_pushliteral(L, "");
  return 1;
}

// The kind of a host object: "image", "picture", "sound" or "timer"; nil for
// any other value.
int l_kind(lua_State* L) {
  for (const char* kind : {"image", "picture", "sound", "timer"}) {
    if (luaL_testudata(L, 1, kind) != nullptr) {
      lua_pushstring(L, kind);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

// The buttons inputstate would report as pressed, as one integer: bit n − 1
// for slot n. The frame function looks at it every tick and calls
// inputstate only when it has changed.
int l_buttons(lua_State* L) {
  const qvlua_t* host = qvlua_host_of(L);
  lua_Integer pressed = 0;
  for (int slot = 1; slot < QVLUA_BUTTONS; ++slot)
    if (host->input[slot] != 0) pressed |= lua_Integer{1} << (slot - 1);
  lua_pushinteger(L, pressed);
  return 1;
}

// Whether a unit's entry ("forms.lua") is one of the built-in units.
int l_builtin(lua_State* L) {
  lua_pushboolean(L, qvlua_builtin_chunk(luaL_checkstring(L, 1)));
  return 1;
}

// Calls its upvalue with its arguments and returns all its results. A game
// that ends with `return system.init(...)` makes a tail call, and a tail
// call into a Lua function takes the caller's frame away, so nothing could
// tell the game's line any more; a tail call into a C function keeps it.
int l_call_keeping_caller(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int l_keep_caller(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_settop(L, 1);
  lua_pushcclosure(L, l_call_keeping_caller, 1);
  return 1;
}

const luaL_Reg bootstrap_helpers[] = {
    {"where", l_where}, {"kind", l_kind}, {"builtin", l_builtin}, {"keepcaller", l_keep_caller},
    {"buttons", l_buttons}, {nullptr, nullptr},
};

const luaL_Reg statics[] = {
    {"playsound", l_playsound}, {"stopsounds", l_stopsounds},     {"randomize", l_randomize},
    {"random", l_random},       {"round", l_round},               {"now", l_now},
    {"splittime", l_splittime}, {"inttostr", l_inttostr},         {"setbackground", l_setbackground},
    {"setzoom", l_setzoom},     {"inputstate", l_inputstate},
    {nullptr, nullptr},
};

}  // namespace

// As Lua's own: a float in [0, 1) without arguments, else an integer in
// [1, m] or [m, n].
int l_math_random(lua_State* L) {
  const double r = bk_rand_next(&math_random_state) * 2.3283064365386963e-10;
  lua_Integer low = 1, up = 1;
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, r);
      return 1;
    case 1:
      up = luaL_checkinteger(L, 1);
      break;
    case 2:
      low = luaL_checkinteger(L, 1);
      up = luaL_checkinteger(L, 2);
      break;
    default:
      return luaL_error(L, "wrong number of arguments");
  }
  luaL_argcheck(L, low <= up, 1, "interval is empty");
  luaL_argcheck(L, low >= 0 || up <= LUA_MAXINTEGER + low, 1, "interval too large");
  // r < 1 by at least 2^-32, so the product stays below up - low + 1.
  lua_pushinteger(L, static_cast<lua_Integer>(r * (static_cast<double>(up - low) + 1.0)) + low);
  return 1;
}

// As Lua's own: the seed is the number, then one value is drawn and dropped.
int l_math_randomseed(lua_State* L) {
  const lua_Number number = luaL_checknumber(L, 1);
  uint64_t seed;
  if (lua_isinteger(L, 1)) {
    seed = static_cast<uint64_t>(lua_tointeger(L, 1));
  } else if (std::isfinite(number) && std::fabs(number) < 9.2e18) {
    seed = static_cast<uint64_t>(static_cast<int64_t>(number));
  } else {
    std::memcpy(&seed, &number, sizeof seed);  // too large to convert: its bits
  }
  math_random_state = seed;
  bk_rand_next(&math_random_state);
  return 0;
}

uint64_t qvlua_math_random_state() { return math_random_state; }

void qvlua_set_math_random_state(uint64_t state) { math_random_state = state; }

void register_functions(lua_State* L, qvlua_t* host) {
  lua_newtable(L);
  register_image(L, host);
  register_sound(L, host);
  register_timer(L, host);
  register_values(L, host);
  register_builtin(L, host);
  register_script_streams(L, host);
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
  if (luaL_loadbufferx(L, reinterpret_cast<const char*>(qvlua_lua_system_lua), qvlua_lua_system_lua_len,
                       "system.lua", "t") != LUA_OK)
    lua_error(L);
  lua_call(L, 0, 1);
  lua_pushvalue(L, -2);
  // The units' loader reads streams whole, a way scripts do not see; so are
  // the key names and the help switch.
  lua_pushcfunction(L, l_loadbs_chunk);
  lua_createtable(L, 0, QVLUA_BUTTONS);
  for (int slot = 1; slot < QVLUA_BUTTONS; ++slot) {
    if (key_names[slot].empty()) continue;
    lua_pushstring(L, key_names[slot].c_str());
    lua_setfield(L, -2, button_names[slot]);
  }
  luaL_newlib(L, bootstrap_helpers);
  lua_call(L, 4, 1);
  lua_setfield(L, LUA_REGISTRYINDEX, SHOW_HELP_KEY);
  lua_setglobal(L, "system");
}

void qvlua_set_key_name(int slot, const char* name) {
  if (slot > 0 && slot < QVLUA_BUTTONS) key_names[slot] = name != nullptr ? name : "";
}

void qvlua_show_help(qvlua_t* host, int shown) {
  lua_State* L = host->L;
  if (L == nullptr) return;
  lua_getfield(L, LUA_REGISTRYINDEX, SHOW_HELP_KEY);
  if (shown < 0) lua_pushnil(L);
  else lua_pushboolean(L, shown);
  // The switch only shows and hides sprites: an error here (memory) is dropped.
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
}
