// The persistent value store: one record for the whole program, loaded from
// and saved to the running game's high-score file.
#include "host/value_store.h"

#include "files/files.h"
#include "host/qvlua.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int KEY_FIELD = 32;
constexpr int VALUE_FIELD = 64;
constexpr int KEYS_OFFSET = 8;
constexpr int VALUES_OFFSET = KEYS_OFFSET + VALUE_STORE_ENTRIES * KEY_FIELD;
constexpr int COUNT_OFFSET = VALUE_STORE_BYTES - 1;

uint8_t sram[VALUE_STORE_BYTES];
void (*value_listener)() = nullptr;

char* key_field(int entry) { return reinterpret_cast<char*>(sram + KEYS_OFFSET + KEY_FIELD * entry); }
char* value_field(int entry) { return reinterpret_cast<char*>(sram + VALUES_OFFSET + VALUE_FIELD * entry); }

// Entries in use. Loading empties a store whose count is damaged; this keeps
// any other count from reaching past the eight entries.
int entry_count() {
  int8_t count = static_cast<int8_t>(sram[COUNT_OFFSET]);
  return count >= 0 && count <= VALUE_STORE_ENTRIES ? count : 0;
}

// Copies `text` into a field of `size` bytes, zero-filled, at most size − 1 characters.
void store_text(char* field, const char* text, size_t size) {
  std::memset(field, 0, size);
  if (text) std::strncpy(field, text, size - 1);
}

// A field's text ends at its first zero byte, or with the field when a
// damaged file left none.
size_t field_length(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return zero ? static_cast<const char*>(zero) - field : size;
}

// Keys are kept to 31 characters, so a longer key is cut the same way before
// it is compared and is found again; the bound also keeps the comparison
// inside a key field that has no zero byte.
int find_entry(const char* key) {
  for (int entry = 0; entry < entry_count(); ++entry)
    if (std::strncmp(key_field(entry), key, KEY_FIELD - 1) == 0) return entry;
  return -1;
}

}  // namespace

uint8_t* qvlua_value_record() { return sram; }

void qvlua_set_value_listener(void (*listener)()) { value_listener = listener; }

void qvlua_save_value(qvlua_t*, const char* key, const char* value, uint8_t type) {
  int entry = find_entry(key);
  if (entry < 0) {
    int count = entry_count();
    if (count == VALUE_STORE_ENTRIES) return;
    entry = count;
    sram[COUNT_OFFSET] = static_cast<uint8_t>(count + 1);
  }
  sram[entry] = type;
  store_text(key_field(entry), key, KEY_FIELD);
  store_text(value_field(entry), type == VALUE_NONE ? nullptr : value, VALUE_FIELD);
  if (value_listener != nullptr) value_listener();
}

int qvlua_load_value(qvlua_t*, const char* key, uint8_t* type, char (&text)[VALUE_TEXT_MAX + 1]) {
  static_assert(VALUE_TEXT_MAX == VALUE_FIELD);
  int entry = find_entry(key);
  if (entry < 0) return -1;
  *type = sram[entry];
  size_t length = field_length(value_field(entry), VALUE_FIELD);
  std::memcpy(text, value_field(entry), length);
  text[length] = 0;
  return static_cast<int>(length);
}

void vdLoadHighscore(const char* path) {
  // A short or missing file leaves nothing of the previous game behind. Only
  // a regular file is read: a FIFO or a device named like a value file
  // neither blocks nor streams.
  std::memset(sram, 0, sizeof sram);
  std::vector<uint8_t> bytes;
  std::string problem;
  if (!file_read_start(path, sizeof sram, bytes, problem)) return;
  std::memcpy(sram, bytes.data(), bytes.size());
  int8_t count = static_cast<int8_t>(sram[COUNT_OFFSET]);
  if (count < 0 || count > VALUE_STORE_ENTRIES) std::memset(sram, 0, sizeof sram);
}

bool vdSaveHighscore(const char* path) {
  // Creates the file's directories (high/ on a first run) as needed.
  std::string directory(path);
  for (size_t slash = directory.find('/', 1); slash != std::string::npos; slash = directory.find('/', slash + 1)) {
    std::string parent = directory.substr(0, slash);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  std::string problem;
  return file_write_whole(path, std::span<const uint8_t>(sram, sizeof sram), problem);
}

namespace {

// A value that does not fit the store is cut or dropped, as the store always
// did; the author hears of it once per key on standard error, or, when the
// game runs strictly, it is a script error. The keys already told of are in
// a registry table.
void tell_of_limit(lua_State* L, const char* key, const char* what) {
  if (qvlua_host_of(L)->strict) luaL_error(L, "savevalue: %s", what);
  if (lua_getfield(L, LUA_REGISTRYINDEX, "qvplay.value_limits") != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "qvplay.value_limits");
  }
  if (lua_getfield(L, -1, key) == LUA_TNIL) {
    std::fprintf(stderr, "qvplay: savevalue: %s\n", what);
    lua_pushboolean(L, 1);
    lua_setfield(L, -3, key);
  }
  lua_pop(L, 2);
}

}  // namespace

static int l_savevalue(lua_State* L) {
  const char* key = luaL_checkstring(L, 1);
  uint8_t type = VALUE_NONE;
  const char* text = nullptr;
  switch (lua_type(L, 2)) {
    case LUA_TBOOLEAN:
      type = VALUE_BOOLEAN;
      text = lua_toboolean(L, 2) ? "true" : "false";
      break;
    case LUA_TNUMBER:
      type = VALUE_NUMBER;
      text = lua_tostring(L, 2);
      break;
    case LUA_TSTRING:
      type = VALUE_STRING;
      text = lua_tostring(L, 2);
      break;
    default:
      break;
  }
  size_t key_length = std::strlen(key);
  if (find_entry(key) < 0 && entry_count() == VALUE_STORE_ENTRIES) {
    lua_pushfstring(L, "\"%s\" was not saved: the store holds %d keys, all in use", key, VALUE_STORE_ENTRIES);
    tell_of_limit(L, key, lua_tostring(L, -1));
    return 0;
  }
  if (key_length > KEY_FIELD - 1) {
    lua_pushfstring(L, "the key \"%s\" is longer than %d characters: it is kept as its first %d", key,
                    KEY_FIELD - 1, KEY_FIELD - 1);
    tell_of_limit(L, key, lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  if (text != nullptr && std::strlen(text) > VALUE_FIELD - 1) {
    lua_pushfstring(L, "the value of \"%s\" is longer than %d characters: only its first %d are kept", key,
                    VALUE_FIELD - 1, VALUE_FIELD - 1);
    tell_of_limit(L, key, lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  qvlua_save_value(nullptr, key, text, type);
  return 0;
}

static int l_loadvalue(lua_State* L) {
  const char* key = luaL_checkstring(L, 1);
  uint8_t type = VALUE_NONE;
  char text[VALUE_TEXT_MAX + 1];
  int length = qvlua_load_value(nullptr, key, &type, text);
  if (length < 0) {
    lua_pushnil(L);
    return 1;
  }
  switch (type) {
    case VALUE_NUMBER:
      if (lua_stringtonumber(L, text) == 0) lua_pushinteger(L, 0);
      break;
    case VALUE_STRING: lua_pushlstring(L, text, length); break;
    case VALUE_BOOLEAN: lua_pushboolean(L, std::string_view(text, length) == "true"); break;
    default: lua_pushnil(L); break;
  }
  return 1;
}

static const luaL_Reg statics[] = {
    {"loadvalue", l_loadvalue},
    {"savevalue", l_savevalue},
    {nullptr, nullptr},
};

void register_values(lua_State* L, qvlua_t* host) {
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
