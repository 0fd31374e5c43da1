// Fuzz target for high-score files: any file loads, and the store then
// answers lookups, from C++ and from scripts, and takes new values exactly as
// a model of the record built from the file's bytes says, without touching
// memory beyond it.
#include <unistd.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/value_store.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int KEY_COMPARED = 31;

struct model_entry_t {
  uint8_t type;
  std::string key;  // as compared: at most its first 31 characters
  std::string value;
};

// Text of a field of `size` bytes: up to its first zero byte, at most `size` characters.
std::string bounded_text(const uint8_t* field, size_t size) {
  const uint8_t* end = std::find(field, field + size, 0);
  return std::string(reinterpret_cast<const char*>(field), end - field);
}

// The entries in use, read from the record's bytes by its layout alone.
std::vector<model_entry_t> model_of(const uint8_t* record) {
  std::vector<model_entry_t> entries;
  int8_t count = static_cast<int8_t>(record[VALUE_STORE_BYTES - 1]);
  for (int entry = 0; entry < count && entry < VALUE_STORE_ENTRIES; ++entry)
    entries.push_back({record[entry], bounded_text(record + 8 + 32 * entry, KEY_COMPARED),
                       bounded_text(record + 264 + 64 * entry, 64)});
  return entries;
}

const model_entry_t* model_find(const std::vector<model_entry_t>& model, std::string_view key) {
  key = key.substr(0, std::min(key.find('\0'), size_t(KEY_COMPARED)));
  for (const model_entry_t& entry : model)
    if (entry.key == key) return &entry;
  return nullptr;
}

void model_save(std::vector<model_entry_t>& model, const std::string& key, const std::string& value, uint8_t type) {
  std::string kept_key = key.substr(0, KEY_COMPARED);
  std::string kept_value = type == VALUE_NONE ? "" : value.substr(0, 63);
  for (model_entry_t& entry : model)
    if (entry.key == kept_key) {
      entry = {type, kept_key, kept_value};
      return;
    }
  if (model.size() < VALUE_STORE_ENTRIES) model.push_back({type, kept_key, kept_value});
}

// What the C++ lookup gives for the key agrees with the model.
void check_load(const std::vector<model_entry_t>& model, const std::string& key) {
  const model_entry_t* expected = model_find(model, key);
  char text[VALUE_TEXT_MAX + 1];
  std::memset(text, 'x', sizeof text);
  uint8_t type = 0xEE;
  int length = qvlua_load_value(nullptr, key.c_str(), &type, text);
  if (expected == nullptr) {
    FUZZ_CHECK(length == -1 && type == 0xEE);
    return;
  }
  FUZZ_CHECK(length >= 0 && length <= VALUE_TEXT_MAX);
  FUZZ_CHECK(std::string_view(text, length) == expected->value && text[length] == 0);
  FUZZ_CHECK(type == expected->type);
}

// What system.loadvalue gives for the key agrees with the model.
void check_script_load(lua_State* L, const std::vector<model_entry_t>& model, const std::string& key) {
  const model_entry_t* expected = model_find(model, key);
  lua_settop(L, 0);
  // system.loadvalue as the host registers it (it reads no host of its own).
  lua_newtable(L);
  register_values(L, nullptr);
  lua_getfield(L, -1, "loadvalue");
  lua_remove(L, -2);
  lua_pushlstring(L, key.data(), key.size());
  FUZZ_CHECK(lua_pcall(L, 1, 1, 0) == LUA_OK);
  if (expected == nullptr) {
    FUZZ_CHECK(lua_isnil(L, 1));
    return;
  }
  switch (expected->type) {
    case VALUE_NUMBER:
      if (lua_stringtonumber(L, expected->value.c_str()) == 0) lua_pushinteger(L, 0);
      FUZZ_CHECK(lua_type(L, 1) == LUA_TNUMBER && lua_isinteger(L, 1) == lua_isinteger(L, 2));
      FUZZ_CHECK(lua_rawequal(L, 1, 2));
      break;
    case VALUE_STRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, 1, &length);
      FUZZ_CHECK(lua_type(L, 1) == LUA_TSTRING && std::string_view(text, length) == expected->value);
      break;
    }
    case VALUE_BOOLEAN:
      FUZZ_CHECK(lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1) == (expected->value == "true"));
      break;
    default: FUZZ_CHECK(lua_isnil(L, 1)); break;
  }
}

void check_all(lua_State* L, const std::vector<model_entry_t>& model, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    check_load(model, key);
    check_script_load(L, model, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/value_file_fuzz_" + std::to_string(getpid()) + ".sco";
  static lua_State* L = luaL_newstate();
  FUZZ_CHECK(L != nullptr);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  vdLoadHighscore(path.c_str());

  // The record holds the file's first 777 bytes and zeros after a short file;
  // a count outside 0 to 8 empties it.
  uint8_t expected_record[VALUE_STORE_BYTES] = {};
  std::memcpy(expected_record, data, std::min(size, sizeof expected_record));
  int8_t count = static_cast<int8_t>(expected_record[VALUE_STORE_BYTES - 1]);
  if (count < 0 || count > VALUE_STORE_ENTRIES) std::memset(expected_record, 0, sizeof expected_record);
  const uint8_t* record = qvlua_value_record();
  FUZZ_CHECK(std::memcmp(record, expected_record, VALUE_STORE_BYTES) == 0);

  // Every key the file holds, whole and as the first 31 bytes of its field,
  // and a few that it may not.
  std::vector<std::string> keys = {"score", "", std::string(40, 'k'), std::string(31, 'k')};
  for (int entry = 0; entry < VALUE_STORE_ENTRIES; ++entry) {
    keys.push_back(bounded_text(record + 8 + 32 * entry, 32));
    keys.push_back(std::string(reinterpret_cast<const char*>(record) + 8 + 32 * entry, KEY_COMPARED));
  }
  std::vector<model_entry_t> model = model_of(record);
  check_all(L, model, keys);

  struct {
    std::string key;
    std::string value;
    uint8_t type;
  } saves[] = {
      {"score", "12345", VALUE_NUMBER},
      {std::string(40, 'k'), std::string(100, 'v'), VALUE_STRING},
      {keys[4], "true", VALUE_BOOLEAN},
      {keys[6], "kept only as its type", VALUE_NONE},
  };
  for (const auto& save : saves) {
    qvlua_save_value(nullptr, save.key.c_str(), save.value.c_str(), save.type);
    model_save(model, save.key, save.value, save.type);
  }
  check_all(L, model, keys);
  return 0;
}
