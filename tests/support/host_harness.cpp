// The host harness: ROMs of scripts, a host over them, and running snippets.
#include "tests/support/host_harness.h"

#include <lua.hpp>

#include "formats/bstream.h"
#include "game/session.h"
#include "rom/rom_file.h"

// bswrite turns the source into a script stream. The size field is left empty, so tar_append
// writes the default octal size.
tar_member_t stream_member(const std::string& name, const std::string& lua) {
  std::vector<uint8_t> stream;
  bswrite(lua, stream);
  return {name, std::string(stream.begin(), stream.end()), ""};
}

// The host is destroyed before the ROM it was started over. The ROM is destroyed only when
// create_from or open got it to open.
game_t::~game_t() {
  qvlua_destroy(&host);
  if (rom_open) qvrom_destroy(&rom);
}

namespace {

// Started as every front end starts a game.
int start_host(qvlua_t& host, qvrom_t& rom) {
  game_start_t start;
  start.rom = &rom;
  start.name = "test.qvr";
  start.strict = host.strict;  // as the test set it
  return game_start(&host, start);
}

}  // namespace

// "main.bs" always comes first, ahead of `extra`.
int game_t::create(const std::string& main_lua, const std::vector<tar_member_t>& extra) {
  std::vector<tar_member_t> members{stream_member("main.bs", main_lua)};
  members.insert(members.end(), extra.begin(), extra.end());
  return create_from(members);
}

int game_t::create_from(const std::vector<tar_member_t>& members) {
  image = tar_archive(members);
  // -100 when the archive does not open as a ROM; otherwise game_start's result.
  if (qvrom_init(&rom, image.data(), image.size(), 0) != QVROM_OK) return -100;
  rom_open = true;
  return start_host(host, rom);
}

int game_t::open(const std::string& rom_path) {
  if (qvrom_load_file(&rom, rom_path.c_str(), file_image).result != QVROM_OK) return -100;
  rom_open = true;
  return start_host(host, rom);
}

// The stack top is saved and restored, so an error message or leftover values never pile up
// between calls. Mode "t" accepts only source text, and the name "=test" makes messages begin
// "test:".
std::string game_t::run(const std::string& lua) {
  lua_State* L = host.L;
  if (L == nullptr) return "no running host";
  int top = lua_gettop(L);
  std::string error;
  if (luaL_loadbufferx(L, lua.data(), lua.size(), "=test", "t") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    // lua_tostring gives null when the error object is neither a string nor a number.
    const char* message = lua_tostring(L, -1);
    error = message ? message : "(error object is not a string)";
  }
  lua_settop(L, top);
  return error;
}

// For example, eval("1, 'a'") gives "1,a". LUA_MULTRET keeps every result, and the results sit
// just above the saved top.
std::string game_t::eval(const std::string& expression) {
  lua_State* L = host.L;
  if (L == nullptr) return "no running host";
  int top = lua_gettop(L);
  std::string chunk = "return " + expression;
  std::string result;
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=test", "t") != LUA_OK ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    result = std::string("error: ") + (message ? message : "(error object is not a string)");
  } else {
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      if (i > top + 1) result += ",";
      // luaL_tolstring pushes its string, and the pop just after keeps lua_gettop, and so the
      // loop's end, unchanged.
      result += luaL_tolstring(L, i, nullptr);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return result;
}
