// Sound objects: a script sets raw sample bytes as a sound's data; the
// object owns the decoded sound and stops it on every voice before letting go.
#include "host/sound.h"

#include <cstdint>
#include <cstdlib>
#include <lua.hpp>

#include "engine/bk_sound.h"
#include "host/qvlua.h"

// Everything here may be cut short by a Lua error (a longjmp), so no frame
// holds an object with a destructor.

static constexpr const char* SOUND = "sound";

enum : uint32_t {
  KEY_DATA = 0x7C95915F,
};

// The object is one bk_sound_t* at the start of its userdata.
static bk_sound_t** check_object(lua_State* L) { return static_cast<bk_sound_t**>(luaL_checkudata(L, 1, SOUND)); }

// A voice may still be playing the sound, and the mixer reads it for as long
// as one does, so every voice lets go of it before it is freed.
static void release(bk_sound_t** object) {
  bk_sound_t* sound = *object;
  *object = nullptr;
  bk_sound_stop_sound(sound);
  std::free(sound);
}

static int l_index(lua_State* L) {
  check_object(L);
  return luaL_error(L, "%s not found in sound", luaL_checklstring(L, 2, nullptr));
}

static int l_newindex(lua_State* L) {
  bk_sound_t** object = check_object(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_DATA: {
      size_t size = 0;
      const char* bytes = luaL_checklstring(L, 3, &size);
      bk_sound_t* sound = bk_sound_create(bytes, size, 0);
      // The old sound goes whether or not the new one could be made: a failed
      // write leaves the object silent rather than playing stale data.
      release(object);
      *object = sound;
      if (sound == nullptr) return luaL_error(L, "out of memory");
      return 0;
    }
    default:
      return luaL_error(L, "%s not found in sound", key);
  }
}

static int l_tostring(lua_State* L) {
  lua_pushfstring(L, "sound@%p", static_cast<void*>(*check_object(L)));
  return 1;
}

// Also safe when a script calls it by hand: the object is left without sound.
static int l_gc(lua_State* L) {
  release(check_object(L));
  return 0;
}

static const luaL_Reg methods[] = {
    {"__index", l_index}, {"__newindex", l_newindex}, {"__tostring", l_tostring}, {"__gc", l_gc}, {nullptr, nullptr},
};

static int l_new(lua_State* L) {
  auto* object = static_cast<bk_sound_t**>(lua_newuserdata(L, sizeof(bk_sound_t*)));
  *object = nullptr;
  if (luaL_newmetatable(L, SOUND)) luaL_setfuncs(L, methods, 0);
  lua_setmetatable(L, -2);
  return 1;
}

static const luaL_Reg functions[] = {
    {"newsound", l_new},
    {nullptr, nullptr},
};

bk_sound_t* qvlua_check_sound(lua_State* L, int index) {
  return *static_cast<bk_sound_t**>(luaL_checkudata(L, index, SOUND));
}

void register_sound(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, functions, 1);
}
