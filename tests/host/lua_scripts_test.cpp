// The runner of the Lua scripts that test the host and the units: every
// *.lua file of the script folders runs in a real host made by the harness,
// one GoogleTest case per test() it declares (test_api.lua has the API).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/value_store.h"
#include "tests/support/host_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* IDLE = "return function() end";

struct script_case_t {
  std::string file;  // the script's path
  std::string name;  // "Suite.Name"
  int line = 0;
  int parts = 1;  // games the case runs in, one after the other
  std::vector<tar_member_t> members;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& api_source() {
  static const std::string source = read_text(QVPLAY_TEST_API);
  return source;
}

// ---- What the API calls natively. Like the host's own bindings these keep
// no C++ objects across a call that can raise.

qvlua_t* host_of(lua_State* L) { return static_cast<qvlua_t*>(lua_touserdata(L, lua_upvalueindex(1))); }

// As game_t::run: "" when the chunk ran, else its error message.
int l_run(lua_State* L) {
  size_t size;
  const char* code = luaL_checklstring(L, 1, &size);
  if (luaL_loadbufferx(L, code, size, "=test", "t") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    lua_pushstring(L, message ? message : "(error object is not a string)");
    return 1;
  }
  lua_pushliteral(L, "");
  return 1;
}

// As game_t::eval: the results of `return EXPRESSION` through tostring,
// joined by ","; or "error: " and the message.
int l_eval(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_pushliteral(L, "return ");
  lua_pushvalue(L, 1);
  lua_concat(L, 2);
  size_t size;
  const char* chunk = lua_tolstring(L, 2, &size);
  if (luaL_loadbufferx(L, chunk, size, "=test", "t") != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    const char* message = lua_tostring(L, -1);
    lua_pushfstring(L, "error: %s", message ? message : "(error object is not a string)");
    return 1;
  }
  const int first = 3, last = lua_gettop(L);
  luaL_checkstack(L, 2 * (last - first + 1) + 1, nullptr);
  int pieces = 0;
  for (int i = first; i <= last; ++i) {
    if (i > first) {
      lua_pushliteral(L, ",");
      ++pieces;
    }
    luaL_tolstring(L, i, nullptr);
    ++pieces;
  }
  lua_concat(L, pieces);  // of none, ""
  return 1;
}

// The case's coroutine yields the time; the runner ticks the game.
int l_tick(lua_State* L) {
  luaL_checkinteger(L, 1);
  lua_settop(L, 1);
  return lua_yield(L, 1);
}

int l_set_now(lua_State* L) {
  host_of(L)->now = luaL_checkinteger(L, 1);
  return 0;
}

int l_clock(lua_State* L) {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  lua_pushnumber(L, std::chrono::duration<double>(since).count());
  return 1;
}

int l_fail(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  const char* file = luaL_checkstring(L, 2);
  const int line = static_cast<int>(luaL_checkinteger(L, 3));
  ADD_FAILURE_AT(file, line) << text;
  return 0;
}

// Called in protected mode with the host (a light userdata, null for none),
// a script's source and its chunk name: loads test_api.lua with the native
// functions for that host (none without one), declares the script's cases
// with it, and returns their list.
int l_declare(lua_State* L) {
  auto* host = static_cast<qvlua_t*>(lua_touserdata(L, 1));
  const std::string& api = api_source();
  if (luaL_loadbufferx(L, api.data(), api.size(), "@" QVPLAY_TEST_API, "t") != LUA_OK) return lua_error(L);
  lua_newtable(L);
  if (host != nullptr) {
    const luaL_Reg natives[] = {{"run", l_run},         {"eval", l_eval},   {"tick", l_tick},
                                {"set_now", l_set_now}, {"clock", l_clock}, {"fail", l_fail},
                                {nullptr, nullptr}};
    lua_pushlightuserdata(L, host);
    luaL_setfuncs(L, natives, 1);
  }
  lua_call(L, 1, 1);  // the declaring function
  lua_pushvalue(L, 2);
  lua_pushvalue(L, 3);
  lua_call(L, 2, 1);
  return 1;
}

// Runs l_declare; false with the error message in `problem`.
bool declare(lua_State* L, qvlua_t* host, const std::string& source, const std::string& file, std::string& problem) {
  lua_pushcfunction(L, l_declare);
  lua_pushlightuserdata(L, host);
  lua_pushlstring(L, source.data(), source.size());
  lua_pushstring(L, ("@" + file).c_str());
  if (lua_pcall(L, 3, 1, 0) == LUA_OK) return true;
  const char* message = lua_tostring(L, -1);
  problem = message ? message : "(error object is not a string)";
  lua_pop(L, 1);
  return false;
}

std::string field_text(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  std::string value = text ? std::string(text, size) : std::string();
  lua_pop(L, 1);
  return value;
}

// The cases a script declares, read without a host.
bool list_cases(const fs::path& path, std::vector<script_case_t>& cases, std::string& problem) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const std::string file = path.string();
  const bool declared = declare(L, nullptr, read_text(path), file, problem);
  if (declared) {
    const lua_Integer count = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, -1, i);
      script_case_t c;
      c.file = file;
      c.name = field_text(L, -1, "name");
      lua_getfield(L, -1, "line");
      c.line = static_cast<int>(lua_tointeger(L, -1));
      lua_pop(L, 1);
      lua_getfield(L, -1, "parts");
      c.parts = static_cast<int>(luaL_len(L, -1));
      lua_pop(L, 1);
      lua_getfield(L, -1, "members");
      const lua_Integer members = luaL_len(L, -1);
      for (lua_Integer m = 1; m <= members; ++m) {
        lua_rawgeti(L, -1, m);
        lua_getfield(L, -1, "script");
        const bool stream = !lua_isnil(L, -1);
        lua_pop(L, 1);
        const std::string name = field_text(L, -1, "name");
        c.members.push_back(stream ? stream_member(name, field_text(L, -1, "script"))
                                   : tar_member_t{name, field_text(L, -1, "contents"), ""});
        lua_pop(L, 1);
      }
      lua_pop(L, 2);
      cases.push_back(c);
    }
  }
  lua_close(L);
  return declared;
}

class LuaScript : public testing::Test {
 public:
  explicit LuaScript(script_case_t c) : case_(std::move(c)) {}

  void TestBody() override {
    if (case_.parts == 1) return run_part(1);
    for (int part = 1; part <= case_.parts; ++part) {
      SCOPED_TRACE("in the game of body " + std::to_string(part) + " of " + std::to_string(case_.parts));
      run_part(part);
    }
  }

 private:
  script_case_t case_;

  // A fresh game, as every front end starts one, with an empty value store;
  // the script declared in it, and one body of the case run in a coroutine.
  void run_part(int part) {
    std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
    game_t game;
    ASSERT_EQ(game.create(IDLE, case_.members), 0) << qvlua_create_error();
    lua_State* L = game.host.L;
    std::string problem;
    ASSERT_TRUE(declare(L, &game.host, read_text(case_.file), case_.file, problem)) << problem;
    lua_State* body = lua_newthread(L);  // kept on the game's stack while it runs
    if (!find_body(L, part, body)) {
      ADD_FAILURE_AT(case_.file.c_str(), case_.line) << case_.name << ": not declared again in the game";
      return;
    }
    for (;;) {
      const int status = lua_resume(body, L, 0);
      if (status == LUA_YIELD) {
        game.tick(lua_tointeger(body, -1));
        lua_settop(body, 0);
        continue;
      }
      if (status != LUA_OK) {
        const char* message = lua_tostring(body, -1);
        luaL_traceback(L, body, message ? message : "(error object is not a string)", 0);
        ADD_FAILURE_AT(case_.file.c_str(), case_.line) << case_.name << " raised: " << lua_tostring(L, -1);
      }
      break;
    }
    lua_settop(L, 0);
  }

  // Moves the part-th body of the case from the declared list (on top of L)
  // onto the coroutine.
  bool find_body(lua_State* L, int part, lua_State* body) {
    const int list = lua_gettop(L) - 1;
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, list));
    for (lua_Integer i = 1; i <= count; ++i) {
      lua_rawgeti(L, list, i);
      lua_getfield(L, -1, "name");
      const bool found = lua_isstring(L, -1) && case_.name == lua_tostring(L, -1);
      lua_pop(L, 1);
      if (found && lua_getfield(L, -1, "parts") == LUA_TTABLE && lua_rawgeti(L, -1, part) == LUA_TFUNCTION) {
        lua_xmove(L, body, 1);
        lua_pop(L, 2);
        return true;
      }
      lua_settop(L, list + 1);
    }
    return false;
  }
};

// A script that does not declare its cases, or declares one twice, fails as a
// case of its own.
class BrokenScript : public testing::Test {
 public:
  BrokenScript(std::string file, int line, std::string problem)
      : file_(std::move(file)), line_(line), problem_(std::move(problem)) {}
  void TestBody() override { ADD_FAILURE_AT(file_.c_str(), line_) << problem_; }

 private:
  std::string file_;
  int line_;
  std::string problem_;
};

std::vector<fs::path> script_files() {
  std::vector<fs::path> files;
  std::stringstream folders(QVPLAY_SCRIPT_FOLDERS);  // separated by ":"
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.path().extension() == ".lua") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Registered while the program starts, before GoogleTest lists or runs them.
[[maybe_unused]] const bool registered = [] {
  std::vector<std::string> names;
  for (const fs::path& path : script_files()) {
    std::vector<script_case_t> cases;
    std::string problem;
    if (!list_cases(path, cases, problem)) {
      const std::string file = path.string();
      testing::RegisterTest("LuaScripts", path.stem().c_str(), nullptr, nullptr, file.c_str(), 1,
                            [=]() -> testing::Test* { return new BrokenScript(file, 1, problem); });
      continue;
    }
    for (const script_case_t& c : cases) {
      const size_t dot = c.name.find('.');
      if (std::find(names.begin(), names.end(), c.name) != names.end()) {
        testing::RegisterTest("LuaScripts", (path.stem().string() + "_" + c.name.substr(dot + 1)).c_str(), nullptr,
                              nullptr, c.file.c_str(), c.line, [=]() -> testing::Test* {
                                return new BrokenScript(c.file, c.line, c.name + " is declared twice");
                              });
        continue;
      }
      names.push_back(c.name);
      testing::RegisterTest(c.name.substr(0, dot).c_str(), c.name.substr(dot + 1).c_str(), nullptr, nullptr,
                            c.file.c_str(), c.line, [=]() -> testing::Test* { return new LuaScript(c); });
    }
  }
  return true;
}();

}  // namespace
