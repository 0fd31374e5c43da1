// How soon the watchdog stops a stuck script once its deadline has passed.
// The watcher thread then sets a hook that runs before every Lua
// instruction; what lies between two of its calls is one instruction, which
// may be a C function of the libraries running whole. Each benchmark runs one
// kind of work in a game's sandboxed state with such a hook and reports, as
// its time, the longest stretch between two calls of the hook, in the
// thread's CPU time (a loaded machine's preemptions apart).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <ctime>
#include <string>

#include "tests/support/host_harness.h"

namespace {

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double last_call = 0;
double longest = 0;

void gap_hook(lua_State*, lua_Debug*) {
  const double now = thread_seconds();
  longest = std::max(longest, now - last_call);
  last_call = now;
}

void longest_gap(benchmark::State& state, const std::string& work) {
  game_t game;
  if (game.create("return function() end") != 0) {
    state.SkipWithError("the game was not created");
    return;
  }
  for (auto _ : state) {
    longest = 0;
    last_call = thread_seconds();
    lua_sethook(game.host.L, gap_hook, LUA_MASKCOUNT, 1);
    const std::string error = game.run(work);
    gap_hook(game.host.L, nullptr);
    lua_sethook(game.host.L, nullptr, 0, 0);
    if (!error.empty()) state.SkipWithError(error.c_str());
    state.SetIterationTime(longest);
  }
}

void BM_WatchGap(benchmark::State& state, const char* work) { longest_gap(state, work); }

// A loop of arithmetic and jumps.
BENCHMARK_CAPTURE(BM_WatchGap, TightLoop, "local n = 0 for i = 1, 300000 do n = n + i % 7 end")
    ->UseManualTime()
    ->Iterations(1);

// The string library over a few megabytes at a time.
BENCHMARK_CAPTURE(BM_WatchGap, StringFunctions,
                  "local s = string.rep('ab', 1 << 20)\n"
                  "for _ = 1, 3 do\n"
                  "  local t = s:upper():lower():reverse()\n"
                  "  local u = s:gsub('a', 'cd')\n"
                  "  local v = s:rep(4)\n"
                  "  local w = s:find('ba', #s - 4, true), s:find('b+a$'), s:byte(1, 100)\n"
                  "end")
    ->UseManualTime()
    ->Iterations(1);

// Sorting, joining and growing tables of a hundred thousand entries.
BENCHMARK_CAPTURE(BM_WatchGap, TableOperations,
                  "for _ = 1, 3 do\n"
                  "  local t = {}\n"
                  "  for i = 1, 100000 do t[i] = (i * 7919) % 100003 end\n"
                  "  table.sort(t)\n"
                  "  local s = table.concat(t, ',')\n"
                  "  local u = table.pack(table.unpack(t, 1, 100000))\n"
                  "  table.move(t, 1, 100000, 2)\n"
                  "end")
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
