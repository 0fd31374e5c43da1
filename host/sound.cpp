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

// The object's userdata: its sound first (what qvlua_check_sound reads), and
// the host's slot that holds it too, NO_SLOT while it has none.
struct sound_object_t {
  bk_sound_t* sound;
  uint32_t slot;
};
static constexpr uint32_t NO_SLOT = UINT32_MAX;

static sound_object_t* check_object(lua_State* L) {
  return static_cast<sound_object_t*>(luaL_checkudata(L, 1, SOUND));
}

static size_t sound_bytes(const bk_sound_t* sound) { return sizeof(bk_sound_t) + sound->count * sizeof(int16_t); }

// A voice may still be playing the sound, and the mixer reads it for as long
// as one does, so every voice lets go of it before it is freed.
static void free_sound(qvlua_t* host, bk_sound_t* sound) {
  if (sound == nullptr) return;
  bk_sound_stop_sound(sound);
  qvlua_release(host, sound_bytes(sound));
  std::free(sound);
}

static void release(qvlua_t* host, sound_object_t* object) {
  bk_sound_t* sound = object->sound;
  object->sound = nullptr;
  if (object->slot != NO_SLOT) host->sounds[object->slot] = nullptr;
  free_sound(host, sound);
}

// A slot for the object, from the free ones or a grown table; false when
// memory is exhausted.
static bool take_slot(qvlua_t* host, sound_object_t* object) {
  if (object->slot != NO_SLOT) return true;
  if (host->free_sound_count > 0) {
    object->slot = host->free_sound_slots[--host->free_sound_count];
    return true;
  }
  if (host->sound_slots == host->sound_capacity) {
    uint32_t capacity = host->sound_capacity ? host->sound_capacity * 2 : 16;
    if (capacity <= host->sound_capacity) return false;
    auto* sounds = static_cast<bk_sound_t**>(std::realloc(host->sounds, capacity * sizeof(bk_sound_t*)));
    if (sounds == nullptr) return false;
    host->sounds = sounds;
    auto* free_slots = static_cast<uint32_t*>(std::realloc(host->free_sound_slots, capacity * sizeof(uint32_t)));
    if (free_slots == nullptr) return false;
    host->free_sound_slots = free_slots;
    host->sound_capacity = capacity;
  }
  object->slot = host->sound_slots++;
  host->sounds[object->slot] = nullptr;
  return true;
}

static int l_index(lua_State* L) {
  check_object(L);
  return luaL_error(L, "%s not found in sound", luaL_checklstring(L, 2, nullptr));
}

static int l_newindex(lua_State* L) {
  sound_object_t* object = check_object(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_DATA: {
      size_t size = 0;
      const char* bytes = luaL_checklstring(L, 3, &size);
      qvlua_t* host = qvlua_host_of(L);
      // The old sound goes whether or not the new one can be made: a failed
      // write leaves the object silent rather than playing stale data.
      release(host, object);
      const size_t needed = sizeof(bk_sound_t) + size / 2 * sizeof(int16_t);
      if (!take_slot(host, object) || !qvlua_reserve(L, host, needed)) return luaL_error(L, "out of memory");
      bk_sound_t* sound = bk_sound_create(bytes, size, 0);
      if (sound == nullptr) {
        qvlua_release(host, needed);
        return luaL_error(L, "out of memory");
      }
      // Making room may have run finalisers, a sound of this very object's
      // among them.
      release(host, object);
      if (!take_slot(host, object)) {
        free_sound(host, sound);
        return luaL_error(L, "out of memory");
      }
      object->sound = sound;
      host->sounds[object->slot] = sound;
      return 0;
    }
    default:
      return luaL_error(L, "%s not found in sound", key);
  }
}

static int l_tostring(lua_State* L) {
  lua_pushfstring(L, "sound@%p", static_cast<void*>(check_object(L)->sound));
  return 1;
}

// Also safe when a script calls it by hand: the object is left without sound.
static int l_gc(lua_State* L) {
  sound_object_t* object = check_object(L);
  qvlua_t* host = qvlua_host_of(L);
  release(host, object);
  if (object->slot != NO_SLOT) host->free_sound_slots[host->free_sound_count++] = object->slot;
  object->slot = NO_SLOT;
  return 0;
}

static const luaL_Reg methods[] = {
    {"__index", l_index}, {"__newindex", l_newindex}, {"__tostring", l_tostring}, {"__gc", l_gc}, {nullptr, nullptr},
};

static int l_new(lua_State* L) {
  auto* object = static_cast<sound_object_t*>(lua_newuserdata(L, sizeof(sound_object_t)));
  *object = {nullptr, NO_SLOT};
  if (luaL_newmetatable(L, SOUND)) luaL_setfuncs(L, methods, 0);
  lua_setmetatable(L, -2);
  return 1;
}

static const luaL_Reg statics[] = {
    {"newsound", l_new},
    {nullptr, nullptr},
};

bk_sound_t* qvlua_check_sound(lua_State* L, int index) {
  return *static_cast<bk_sound_t**>(luaL_checkudata(L, index, SOUND));
}

void qvlua_release_sounds(qvlua_t* host) {
  for (uint32_t slot = 0; slot < host->sound_slots; ++slot) free_sound(host, host->sounds[slot]);
  std::free(host->sounds);
  std::free(host->free_sound_slots);
  host->sounds = nullptr;
  host->free_sound_slots = nullptr;
  host->sound_slots = 0;
  host->sound_capacity = 0;
  host->free_sound_count = 0;
}

void register_sound(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
