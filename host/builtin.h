// The built-in file store: runtime units and pictures compiled into the
// program, found by name before the game's ROM is asked.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct qvlua_t;

struct builtin_file_t {
  const char* name;
  const unsigned char* data;
  uint32_t size;
};

// The generated table, ended by an entry with a null name.
extern const builtin_file_t builtin_files[];
// The bootstrap unit, which is not an entry of the store.
extern const unsigned char qvlua_lua_system_lua[];
extern const size_t qvlua_lua_system_lua_len;

// The entry named by exactly `length` bytes of `name` (case matters), or null.
const builtin_file_t* in_word_set(const char* name, size_t length);

// Adds system.loadbin (a built-in file, else a ROM member, as a string; or
// nothing) to the table on top of the stack.
void register_builtin(lua_State* L, qvlua_t* host);
