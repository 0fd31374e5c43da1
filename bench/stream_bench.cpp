// Loading a large script (about 200 KiB of Lua) through its compressed
// stream, against loading the same text directly.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bstream.h"
#include "host/script_stream.h"
#include "tests/support/host_harness.h"

namespace {

// Game-like source: many small functions with tables, strings and arithmetic.
const std::string& script() {
  static const std::string text = [] {
    std::string source;
    for (int i = 0; source.size() < 200 * 1024; ++i) {
      std::string n = std::to_string(i);
      source += "function update_segment_" + n + "(self, dx, dy)\n"
                "  if self.visible and dx ~= 0 then\n"
                "    self.left = self.left + dx * " + n + " // 2\n"
                "  elseif self.top >= 100 or dy < -1 then\n"
                "    self.top = self.top - dy\n"
                "  end\n"
                "  local names = {\"seg" + n + "\", 'miss', [[frame]]}\n"
                "  for k, v in ipairs(names) do self.hint = v .. k end\n"
                "  return #names, not self.visible\n"
                "end\n";
    }
    return source;
  }();
  return text;
}

const std::vector<uint8_t>& stream() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    bswrite(script(), out);
    return out;
  }();
  return bytes;
}

// As the player loads main.bs: the whole text decoded, then compiled.
void BM_LoadWholeStream(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  const std::vector<uint8_t>& bytes = stream();
  for (auto _ : state) {
    if (bsload(L, bytes.data(), bytes.size(), SIZE_MAX, "main.lua") != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(script().size()) * state.iterations());
  lua_close(L);
}
BENCHMARK(BM_LoadWholeStream)->Unit(benchmark::kMillisecond);

// The piece reader, as system.loadbs gives it to a script's load().
void BM_LoadThroughStream(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  const std::vector<uint8_t>& bytes = stream();
  bsstate_t reader;
  for (auto _ : state) {
    bsinit(&reader, bytes.data(), bytes.size());
    if (lua_load(L, bsread, &reader, "main.lua", "t") != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(script().size()) * state.iterations());
  state.counters["stream_bytes"] = static_cast<double>(bytes.size());
  lua_close(L);
}
BENCHMARK(BM_LoadThroughStream)->Unit(benchmark::kMillisecond);

void BM_LoadText(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  const std::string& text = script();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, text.data(), text.size(), "main.lua") != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  lua_close(L);
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

// Decoding alone, without the compiler: at once, and a piece at a time.
void BM_DecodeStream(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = stream();
  for (auto _ : state) benchmark::DoNotOptimize(bsdecode(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(script().size()) * state.iterations());
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

void BM_DecodeStreamPieces(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = stream();
  for (auto _ : state) benchmark::DoNotOptimize(bsdecode_pieces(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(script().size()) * state.iterations());
}
BENCHMARK(BM_DecodeStreamPieces)->Unit(benchmark::kMillisecond);

}  // namespace

// A unit loaded by system.loadunit from its stream (NAME.bs), against the
// same unit as text (NAME.lua): a game that loads it when it starts, less a
// game that does not.
namespace units {

void start(benchmark::State& state, const std::vector<tar_member_t>& members, const char* main_lua) {
  for (auto _ : state) {
    game_t game;
    if (game.create(main_lua, members) != 0) state.SkipWithError("the game did not start");
  }
}

const char* const LOADS_UNIT = "local unit = system.loadunit('big') return function() end";
const char* const LOADS_NOTHING = "return function() end";

void BM_StartLoadingUnitStream(benchmark::State& state) {
  start(state, {stream_member("big.bs", script())}, LOADS_UNIT);
}
void BM_StartLoadingUnitText(benchmark::State& state) {
  start(state, {{"big.lua", script(), ""}}, LOADS_UNIT);
}
void BM_StartWithoutUnit(benchmark::State& state) { start(state, {{"big.lua", script(), ""}}, LOADS_NOTHING); }

BENCHMARK(BM_StartLoadingUnitStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartLoadingUnitText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithoutUnit)->Unit(benchmark::kMillisecond);

}  // namespace units
