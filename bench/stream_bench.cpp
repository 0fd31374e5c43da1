// Loading a large script (about 200 KiB of Lua) through its compressed
// stream, against loading the same text directly.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "host/bstream.h"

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

// Decoding alone, without the compiler.
void BM_DecodeStream(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = stream();
  for (auto _ : state) benchmark::DoNotOptimize(bsdecode(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(script().size()) * state.iterations());
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

}  // namespace
