// Script streams for Lua: system.loadbs's reader function, and streams
// decoded (formats/bstream.h) and loaded as chunks.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

struct qvlua_t;

// Adds system.loadbs (a reader function for the stream stored under a name,
// or nothing) to the table on top of the stack.
void register_script_streams(lua_State* L, qvlua_t* host);

// Decodes a stream and loads it as a text chunk: lua_load's status, with the
// chunk or the message pushed. LUA_ERRMEM when the text would be longer than
// `limit` bytes.
int bsload(lua_State* L, const uint8_t* data, size_t size, size_t limit, const char* chunkname);
// For the units' loader: (NAME, CHUNKNAME) → the stream stored under NAME
// loaded as a chunk, nil and the message when it does not load, or nothing
// when there is no such member.
int l_loadbs_chunk(lua_State* L);
