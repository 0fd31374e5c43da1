// Timer objects: a script sets an interval and a callback and enables the
// timer; each tick call fires the callback at most once, when it is due.
#include <cstdint>
#include <lua.hpp>

#include "host/qvlua.h"

// Everything here may be cut short by a Lua error (a longjmp), so no frame
// holds an object with a destructor.

static constexpr const char* TIMER = "timer";

enum : uint32_t {
  KEY_ENABLED = 0x6A23E990,
  KEY_ONTIMER = 0x6D45F5A3,
  KEY_TICK = 0x7C9E7750,
  KEY_INTERVAL = 0x8C344F2A,
  KEY_LEFT = 0x7C9A03B0,
  KEY_TOP = 0x0B88AF18,
};

// The userdata is the record. Times are in microseconds of the host's clock.
struct qvlua_timer_t {
  qvlua_t* host;
  int64_t interval;    // 0 .. INT64_MAX rounded down to whole milliseconds
  int64_t expiration;  // when the callback is next due
  int32_t enabled;
  int32_t ontimer_ref;  // registry reference of the callback, LUA_NOREF when none
};

// Longest interval, in milliseconds, whose microseconds fit 64 bits.
static constexpr lua_Integer MAX_INTERVAL_MS = INT64_MAX / 1000;

static qvlua_timer_t* check_timer(lua_State* L) { return static_cast<qvlua_timer_t*>(luaL_checkudata(L, 1, TIMER)); }

// `now` + `interval` (never negative), pinned at the end of time rather than overflowing.
static int64_t due_after(int64_t now, int64_t interval) {
  return now > INT64_MAX - interval ? INT64_MAX : now + interval;
}

static int l_tick(lua_State* L) {
  qvlua_timer_t* timer = check_timer(L);
  if (!timer->enabled || timer->interval == 0) return 0;
  if (timer->ontimer_ref == LUA_NOREF || timer->ontimer_ref == LUA_REFNIL) return 0;
  int64_t now = timer->host->now;
  if (now < timer->expiration) return 0;
  // Due once however late: the next firing counts from this tick, so a long
  // pause does not make the timer catch up on the intervals it missed.
  timer->expiration = due_after(now, timer->interval);
  qvlua_ref_get(L, timer->ontimer_ref);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);  // errors go on to whoever called tick
  return 0;
}

static int l_index(lua_State* L) {
  qvlua_timer_t* timer = check_timer(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_ENABLED:
      lua_pushboolean(L, timer->enabled);
      return 1;
    case KEY_ONTIMER:
      qvlua_ref_get(L, timer->ontimer_ref);
      return 1;
    case KEY_TICK:
      lua_pushcfunction(L, l_tick);
      return 1;
    case KEY_INTERVAL:
      lua_pushinteger(L, timer->interval / 1000);
      return 1;
    default:
      return luaL_error(L, "%s not found in timer", key);
  }
}

static int l_newindex(lua_State* L) {
  qvlua_timer_t* timer = check_timer(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_ENABLED:
      timer->enabled = lua_toboolean(L, 3);
      timer->expiration = due_after(timer->host->now, timer->interval);
      return 0;
    case KEY_INTERVAL: {
      // Negative intervals mean never, like 0; longer than the clock can
      // count means the longest it can.
      lua_Integer milliseconds = luaL_checkinteger(L, 3);
      if (milliseconds < 0) milliseconds = 0;
      if (milliseconds > MAX_INTERVAL_MS) milliseconds = MAX_INTERVAL_MS;
      timer->interval = static_cast<int64_t>(milliseconds) * 1000;
      timer->expiration = due_after(timer->host->now, timer->interval);
      return 0;
    }
    case KEY_ONTIMER:
      if (lua_isnoneornil(L, 3)) {
        qvlua_ref_destroy(L, &timer->ontimer_ref);
      } else {
        luaL_checktype(L, 3, LUA_TFUNCTION);
        qvlua_ref_new(L, 3, &timer->ontimer_ref);
      }
      return 0;
    case KEY_LEFT:
    case KEY_TOP:
      return 0;
    default:
      return luaL_error(L, "%s not found in timer", key);
  }
}

static int l_tostring(lua_State* L) {
  lua_pushfstring(L, "timer@%p", static_cast<void*>(check_timer(L)));
  return 1;
}

static int l_gc(lua_State* L) {
  qvlua_ref_destroy(L, &check_timer(L)->ontimer_ref);
  return 0;
}

static const luaL_Reg methods[] = {
    {"__index", l_index}, {"__newindex", l_newindex}, {"__tostring", l_tostring}, {"__gc", l_gc}, {nullptr, nullptr},
};

static int l_new(lua_State* L) {
  auto* timer = static_cast<qvlua_timer_t*>(lua_newuserdata(L, sizeof(qvlua_timer_t)));
  timer->host = qvlua_host(L);
  timer->interval = 0;
  timer->expiration = 0;
  timer->enabled = 0;
  timer->ontimer_ref = LUA_NOREF;
  if (luaL_newmetatable(L, TIMER)) luaL_setfuncs(L, methods, 0);
  lua_setmetatable(L, -2);
  return 1;
}

static const luaL_Reg statics[] = {
    {"newtimer", l_new},
    {nullptr, nullptr},
};

void register_timer(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
