// Lookup in the built-in file store, and system.loadbin over it and the ROM.
#include "host/builtin.h"

#include <lua.hpp>

#include <cstring>

#include "host/qvlua.h"

const builtin_file_t* in_word_set(const char* name, size_t length) {
  // A few dozen names: a plain scan costs nothing next to the copy that follows.
  for (const builtin_file_t* file = builtin_files; file->name != nullptr; ++file)
    if (std::strlen(file->name) == length && std::memcmp(file->name, name, length) == 0) return file;
  return nullptr;
}

static int l_loadbin(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  if (const builtin_file_t* file = in_word_set(name, length)) {
    lua_pushlstring(L, reinterpret_cast<const char*>(file->data), file->size);
    return 1;
  }
  qvlua_t* host = qvlua_host(L);
  qvrom_entry_t entry;
  // ROM names hold no zero byte, so a name with one is found nowhere.
  if (host->rom == nullptr || std::strlen(name) != length || host->rom->find(&entry, host->rom, name) != QVROM_OK)
    return 0;
  lua_pushlstring(L, reinterpret_cast<const char*>(entry.data), entry.size);
  return 1;
}

static const luaL_Reg statics[] = {
    {"loadbin", l_loadbin},
    {nullptr, nullptr},
};

void register_builtin(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
