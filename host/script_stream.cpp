// Script streams for Lua: the system.loadbs reader function over the piece
// reader, and whole streams loaded as chunks for the game and its units.
#include "host/script_stream.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>

#include "formats/bstream.h"
#include "host/qvlua.h"

namespace {

int l_bsread(lua_State* L) {
  auto* state = static_cast<bsstate_t*>(lua_touserdata(L, lua_upvalueindex(1)));
  size_t size = 0;
  const char* piece = bsread(L, state, &size);
  if (piece == nullptr) return 0;
  lua_pushlstring(L, piece, size);
  return 1;
}

}  // namespace

static int l_loadbs(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  qvlua_t* host = qvlua_host(L);
  qvrom_entry_t entry;
  if (host->rom == nullptr || host->rom->find(&entry, host->rom, name) != QVROM_OK) return 0;
  // The state is the reader's upvalue, so an abandoned reader frees it too.
  auto* state = static_cast<bsstate_t*>(lua_newuserdata(L, sizeof(bsstate_t)));
  bsinit(state, entry.data, entry.size);
  lua_pushcclosure(L, l_bsread, 1);
  return 1;
}

int bsload(lua_State* L, const uint8_t* data, size_t size, size_t limit, const char* chunkname) {
  // The text lives in plain memory only while the (protected) load reads it,
  // so nothing can leave it behind; it is bounded by what the game may hold.
  size_t length = 0;
  char* text = bsdecode_bounded(data, size, limit, &length);
  if (text == nullptr) {
    lua_pushliteral(L, "not enough memory");
    return LUA_ERRMEM;
  }
  int status = luaL_loadbufferx(L, text, length, chunkname, "t");
  std::free(text);
  return status;
}

int l_loadbs_chunk(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* chunkname = luaL_checkstring(L, 2);
  qvlua_t* host = qvlua_host_of(L);
  qvrom_entry_t entry;
  if (host->rom == nullptr || host->rom->find(&entry, host->rom, name) != QVROM_OK) return 0;
  size_t room = host->memory_limit - std::min(host->memory_used, host->memory_limit);
  if (bsload(L, entry.data, entry.size, room, chunkname) != LUA_OK) {
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;  // nil and the message, as load gives them
  }
  return 1;
}

static const luaL_Reg statics[] = {
    {"loadbs", l_loadbs},
    {nullptr, nullptr},
};

void register_script_streams(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
