// The host's life: the Lua state of one game with its allocator, libraries
// and sandbox, creation and ticks under a protected call, registry
// references, button slots and the presented rectangle.
#include "host/qvlua.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "engine/bk_backgrnd.h"
#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "engine/bk_rand.h"
#include "engine/bk_sound.h"
#include "host/builtin.h"
#include "host/script_stream.h"
#include "host/value_store.h"

int32_t offset = 0;
uint32_t soft_width = 0;
uint32_t soft_height = 0;
bool bIsZoomEnabled = false;

namespace {

bool selectPressed = false;
// The rectangle the game chose, as it chose it; `whole` when it chose none.
// The presentation globals are derived from it.
struct {
  bool whole = true;
  int64_t x, y, w, h;
} chosen_zoom;

// `chosen` clipped to a width × height background; false when nothing is left.
bool clip_to_background(int64_t x, int64_t y, int64_t w, int64_t h, int32_t width, int32_t height,
                        qvlua_rect_t& clipped) {
  int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(x + w, width), bottom = std::min<int64_t>(y + h, height);
  if (left >= right || top >= bottom) return false;
  clipped = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top)};
  return true;
}
// Kept past the destruction that follows a failed creation, for the shell to show.
char* create_error = nullptr;

void set_create_error(const char* text) {
  std::free(create_error);
  create_error = text != nullptr ? strdup(text) : nullptr;
}

// When the host call now running (creation, a tick, destruction) began, on
// the steady clock; 0 when none runs. Read by the player's guard thread, which
// steps in when a call never returns.
std::atomic<int64_t> call_started_us{0};

// How often, in Lua instructions, a call watched from inside checks its
// deadline.
constexpr int WATCH_INSTRUCTIONS = 100000;
// How often the watcher looks again at a call past its deadline.
constexpr auto WATCHER_PERIOD = std::chrono::milliseconds(20);

const luaL_Reg lualibs[] = {
    {"_G", luaopen_base},       {"package", luaopen_package}, {"coroutine", luaopen_coroutine},
    {"table", luaopen_table},   {"string", luaopen_string},   {"math", luaopen_math},
    {"utf8", luaopen_utf8},     {"debug", luaopen_debug},
};

// What of the debug library a script keeps: reading only. The rest would let
// a script forge the type of a host object or silence the watchdog.
const char* const debug_kept[] = {"traceback", "getinfo", "getlocal", "getupvalue", "getmetatable", "upvalueid"};

int64_t steady_microseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

qvlua_t* host_of(lua_State* L) { return *static_cast<qvlua_t**>(lua_getextraspace(L)); }

// What the game may still allocate.
size_t room(const qvlua_t* host) {
  return host->memory_used < host->memory_limit ? host->memory_limit - host->memory_used : 0;
}

// The state's allocator, with the game's memory limit.
void* l_alloc(void* user, void* block, size_t old_size, size_t new_size) {
  auto* host = static_cast<qvlua_t*>(user);
  if (block == nullptr) old_size = 0;  // then old_size tells the kind of object
  if (new_size == 0) {
    std::free(block);
    host->memory_used -= old_size;
    return nullptr;
  }
  if (new_size > old_size && new_size - old_size > room(host)) return nullptr;
  void* moved = std::realloc(block, new_size);
  if (moved != nullptr) host->memory_used = host->memory_used - old_size + new_size;
  return moved;
}

// The name of a chunk as an author reads it: "main.lua" for the chunk Lua
// calls [string "main.lua"], the name after "=" or "@" for the others. A
// plain pointer: the watchdog's hook, which uses it, may raise a Lua error.
const char* chunk_name(const char* source) {
  if (source == nullptr) return "?";
  return source[0] == '=' || source[0] == '@' ? source + 1 : source;
}

// The watchdog: a call that runs past its deadline is stopped with an error.
// From then on every instruction raises again, so a script that catches the
// error with pcall cannot keep running. The error is placed at the line that
// was running (level 0 inside a hook: the function the hook interrupted), not
// at the line that called it.
void watch(lua_State* L, lua_Debug*) {
  qvlua_t* host = host_of(L);
  if (host->call_deadline_us == 0 || steady_microseconds() < host->call_deadline_us) return;
  lua_sethook(L, watch, LUA_MASKCOUNT, 1);
  lua_Debug running;
  const bool known = lua_getstack(L, 0, &running) && lua_getinfo(L, "Sl", &running) && running.currentline > 0;
  if (!host->stopped && known)
    std::snprintf(host->stopped_at, sizeof host->stopped_at, "%.100s:%d", chunk_name(running.source),
                  running.currentline);
  host->stopped = true;
  if (known) lua_pushfstring(L, "%s:%d: ", running.short_src, running.currentline);
  else lua_pushliteral(L, "");
  lua_pushfstring(L, "script stopped: it ran for more than %d seconds without returning",
                  static_cast<int>(QVLUA_CALL_LIMIT_US / 1000000));
  lua_concat(L, 2);
  lua_error(L);
}

// A count hook, whatever its count, makes Lua look into its debug hooks
// before every instruction: 5 to 7 % of a bundled game's tick. So a call runs
// without one, and the watcher thread puts `watch` in place, called before
// every instruction, once the call's deadline has passed. Only where no
// thread can be made does every call carry the hook from its start.
// Coroutines carry it always: the watcher sees only the state a call began in.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool THREADS = false;
#else
constexpr bool THREADS = true;
#endif

struct {
  std::mutex lock;
  std::condition_variable wake;
  std::thread* thread = nullptr;  // null while no game runs; never freed at exit
  bool stop = false;
  int hosts = 0;                  // Lua states open
  lua_State* watched = nullptr;   // the state of the call now running, if it is watched
  int64_t deadline_us = 0;
} watcher;

// The watcher sleeps until the running call's deadline, or, between calls,
// for a whole call's time: a call that begins meanwhile has its deadline no
// sooner than that. So it wakes about once in QVLUA_CALL_LIMIT_US while the
// game's calls return, and a call that does not return is caught at its
// deadline; past it, it looks again every WATCHER_PERIOD.
void watcher_loop() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "qvplay-watch");
#endif
  std::unique_lock<std::mutex> lock(watcher.lock);
  while (!watcher.stop) {
    const int64_t now = steady_microseconds();
    if (watcher.watched != nullptr && now >= watcher.deadline_us) {
      // Lua lets a hook be set on a state that is running, from outside it,
      // as a signal handler would.
      lua_sethook(watcher.watched, watch, LUA_MASKCOUNT, 1);
      watcher.wake.wait_for(lock, WATCHER_PERIOD);
      continue;
    }
    const int64_t until = watcher.watched != nullptr ? watcher.deadline_us : now + QVLUA_CALL_LIMIT_US;
    watcher.wake.wait_for(lock, std::chrono::microseconds(until - now));
  }
}

// Counts a state opened; the first starts the watcher. When no thread can
// be made, calls carry the hook themselves (watch_call).
void watcher_open() {
  if constexpr (THREADS) {
    std::lock_guard<std::mutex> lock(watcher.lock);
    ++watcher.hosts;
    if (watcher.thread != nullptr) return;
    watcher.stop = false;
    try {
      watcher.thread = new std::thread(watcher_loop);
    } catch (...) {
      watcher.thread = nullptr;
    }
  }
}

// Counts a state closed; the last ends the watcher, so that nothing of this
// library runs while no game does (a libretro core may then be unloaded).
void watcher_close() {
  if constexpr (THREADS) {
    std::thread* ending = nullptr;
    {
      std::lock_guard<std::mutex> lock(watcher.lock);
      if (--watcher.hosts > 0 || watcher.thread == nullptr) return;
      watcher.stop = true;
      ending = watcher.thread;
      watcher.thread = nullptr;
    }
    watcher.wake.notify_all();
    ending->join();
    delete ending;
  }
}

// The watch over the call that begins now in L (null: a call no hook can
// reach, the state's closing).
void watch_call(qvlua_t* host, lua_State* L) {
  if constexpr (THREADS) {
    std::lock_guard<std::mutex> lock(watcher.lock);
    if (watcher.thread != nullptr) {
      watcher.watched = L;
      watcher.deadline_us = host->call_deadline_us;
      // A stopped game keeps the hook that stops every instruction.
      if (L != nullptr && !host->stopped) lua_sethook(L, nullptr, 0, 0);
      return;
    }
  }
  if (L != nullptr && !host->stopped) lua_sethook(L, watch, LUA_MASKCOUNT, WATCH_INSTRUCTIONS);
}

void unwatch_call() {
  if constexpr (THREADS) {
    std::lock_guard<std::mutex> lock(watcher.lock);
    watcher.watched = nullptr;
  }
}

// coroutine.create and coroutine.wrap, whose coroutines carry the hook.
int l_coroutine_watched(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  lua_State* coroutine = lua_tothread(L, -1);
  if (coroutine == nullptr && lua_getupvalue(L, -1, 1) != nullptr) {  // wrap's function holds it
    coroutine = lua_tothread(L, -1);
    lua_pop(L, 1);
  }
  if (coroutine != nullptr) lua_sethook(coroutine, watch, LUA_MASKCOUNT, WATCH_INSTRUCTIONS);
  return 1;
}

int l_traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  luaL_traceback(L, L, message, 1);
  return 1;
}

// An error as an author reads it: places as "main.lua:12:" rather than
// Lua's '[string "main.lua"]:12:', and no traceback when it names no place
// at all (a syntax error found while loading has only "[C]: in ?").
std::string readable_error(const char* raw) {
  std::string text = raw;
  for (size_t at = text.find("[string \""); at != std::string::npos; at = text.find("[string \"", at)) {
    const size_t end = text.find("\"]", at + 9);
    if (end == std::string::npos) break;
    text = text.substr(0, at) + text.substr(at + 9, end - at - 9) + text.substr(end + 2);
  }
  const std::string header = "\nstack traceback:";
  const size_t traceback = text.find(header);
  if (traceback != std::string::npos) {
    std::string rest = text.substr(traceback + header.size());
    const std::string nowhere = "\n\t[C]: in ?";
    for (size_t at = rest.find(nowhere); at != std::string::npos; at = rest.find(nowhere, at)) rest.erase(at, nowhere.size());
    text = rest.empty() ? text.substr(0, traceback) : text.substr(0, traceback) + header + rest;
  }
  return text;
}

// Script errors go to standard error for the game's author; the game sees
// nothing. An error repeated tick after tick is shown once, with a count.
void report_error(qvlua_t* host, const char* raw) {
  std::string readable;
  try {
    readable = readable_error(raw);
  } catch (...) {  // out of memory: the error as Lua gave it
  }
  const char* text = readable.empty() ? raw : readable.c_str();
  if (host->last_error != nullptr && std::strcmp(host->last_error, text) == 0) {
    ++host->last_error_repeats;
    return;
  }
  if (host->last_error_repeats > 0)
    std::fprintf(stderr, "qvplay: (the script error above repeated %u more times)\n", host->last_error_repeats);
  std::fprintf(stderr, "qvplay: script error: %s\n", text);
  std::free(host->last_error);
  host->last_error = strdup(text);
  host->last_error_repeats = 0;
}

void flush_error_report(qvlua_t* host) {
  if (host->last_error_repeats > 0)
    std::fprintf(stderr, "qvplay: (the script error above repeated %u more times)\n", host->last_error_repeats);
  std::free(host->last_error);
  host->last_error = nullptr;
  host->last_error_repeats = 0;
}

int l_pcall(lua_State* L, int nargs, int nres) {
  qvlua_t* host = host_of(L);
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, l_traceback);
  lua_rotate(L, base, 1);
  int status = lua_pcallk(L, nargs, nres, base, 0, nullptr);
  if (status == LUA_OK) {
    lua_remove(L, base);
    return 0;
  }
  const char* text = lua_tostring(L, -1);
  qvlua_log("%s", text ? text : "(error object is not a string)");
  report_error(host, text ? text : "(error object is not a string)");
  lua_pop(L, 2);
  return -1;
}

// `load` with text chunks only, whatever mode the script asks for.
int l_load_text(lua_State* L) {
  if (lua_gettop(L) < 3) lua_settop(L, 3);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// `string.rep` with the one case in which the library's loop runs without
// allocating, and so without end: an empty result of a huge count. Results
// larger than a game may hold are refused before anything is copied.
int l_rep_checked(lua_State* L) {
  size_t length = 0, separator = 0;
  luaL_checklstring(L, 1, &length);
  lua_Integer count = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &separator);
  if (count <= 0 || (length == 0 && separator == 0)) {
    lua_pushliteral(L, "");
    return 1;
  }
  // length × count + separator × (count − 1), without overflow.
  const auto limit = static_cast<lua_Unsigned>(QVLUA_MEMORY_LIMIT);
  const auto n = static_cast<lua_Unsigned>(count);
  if ((length > 0 && n > limit / length) || (separator > 0 && n - 1 > limit / separator) ||
      length * n + separator * (n - 1) > limit)
    return luaL_error(L, "resulting string too large");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// `collectgarbage` as the library has it, except while the state closes:
// then only "count" and "isrunning" answer, and every other option (those
// that collect, and "restart", which would let allocations collect) does
// nothing and gives 0.
int l_collect_checked(lua_State* L) {
  if (!qvlua_may_collect(host_of(L))) {
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "count") != 0 && std::strcmp(option, "isrunning") != 0) {
      lua_pushinteger(L, 0);
      return 1;
    }
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Keeps the lines of `text` (cut to QVLUA_PRINTED_WIDTH bytes, never inside
// a UTF-8 character) as the last lines printed.
void keep_printed(qvlua_t* host, const char* text, size_t length) {
  for (size_t start = 0;;) {
    const void* newline = std::memchr(text + start, '\n', length - start);
    const size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - text) : length;
    size_t kept = std::min<size_t>(end - start, QVLUA_PRINTED_WIDTH);
    if (kept < end - start)
      while (kept > 0 && (static_cast<unsigned char>(text[start + kept]) & 0xC0) == 0x80) --kept;
    char* line = host->printed[host->printed_count % QVLUA_PRINTED_LINES];
    std::memcpy(line, text + start, kept);
    line[kept] = '\0';
    ++host->printed_count;
    if (newline == nullptr) return;
    start = end + 1;
  }
}

// print as Lua's own (each value through tostring, tabs between, a newline
// after, on standard output), its lines kept for the debug overlay too.
int l_print(lua_State* L) {
  const int count = lua_gettop(L);
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int index = 1; index <= count; ++index) {
    if (index > 1) luaL_addchar(&line, '\t');
    luaL_tolstring(L, index, nullptr);
    luaL_addvalue(&line);
  }
  luaL_pushresult(&line);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::fwrite(text, 1, length, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  keep_printed(host_of(L), text, length);
  return 0;
}

// Takes away what could reach native code, files or memory beyond the
// game's own objects; math.random draws from the host's generator, whose
// state a record of the game keeps.
void sandbox(lua_State* L) {
  lua_pushcfunction(L, l_print);
  lua_setglobal(L, "print");
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, l_load_text, 1);
  lua_setglobal(L, "load");

  lua_getglobal(L, "collectgarbage");
  lua_pushcclosure(L, l_collect_checked, 1);
  lua_setglobal(L, "collectgarbage");

  // Strings share this table as their metatable's __index, so `s:rep` is
  // the checked one too.
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "rep");
  lua_pushcclosure(L, l_rep_checked, 1);
  lua_setfield(L, -2, "rep");
  lua_pop(L, 1);

  lua_getglobal(L, "coroutine");
  for (const char* name : {"create", "wrap"}) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, l_coroutine_watched, 1);
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);

  lua_getglobal(L, "math");
  lua_pushcfunction(L, l_math_random);
  lua_setfield(L, -2, "random");
  lua_pushcfunction(L, l_math_randomseed);
  lua_setfield(L, -2, "randomseed");
  lua_pop(L, 1);

  lua_getglobal(L, "package");
  lua_pushnil(L);
  lua_setfield(L, -2, "loadlib");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_getfield(L, -1, "searchers");
  lua_createtable(L, 1, 0);
  lua_geti(L, -2, 1);  // the preload searcher
  lua_seti(L, -2, 1);
  lua_setfield(L, -3, "searchers");
  lua_pop(L, 2);

  lua_getglobal(L, "debug");
  lua_createtable(L, 0, 6);
  for (const char* name : debug_kept) {
    lua_getfield(L, -2, name);
    lua_setfield(L, -2, name);
  }
  lua_pushvalue(L, -1);
  lua_setglobal(L, "debug");
  // `require "debug"` finds the reduced table too.
  lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "debug");
  lua_pop(L, 3);
}

// One step of the collector, protected: a script's finaliser may raise an
// error or run away like any other script code.
int l_gc_step(lua_State* L) {
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}

int l_create(lua_State* L) {
  auto* host = static_cast<qvlua_t*>(lua_touserdata(L, 1));
  register_functions(L, host);
  qvrom_entry_t entry;
  int code = host->rom->find(&entry, host->rom, "main.bs");
  if (code != QVROM_OK) return luaL_error(L, "%s", qvrom_error_message(code));
  // The whole text first, then one load: far faster than a piece per token.
  if (bsload(L, entry.data, entry.size, room(host), "main.lua") != LUA_OK) return lua_error(L);
  lua_call(L, 0, 1);
  qvlua_ref_create(L, -1, &host->tick_ref);
  return 0;
}

// Every entry into the game's scripts is one call with one deadline: the
// watchdog hook stops Lua code that runs past it, and the guard thread whatever
// the hook cannot reach (finalisers, loops inside the C library).
void begin_call(qvlua_t* host, lua_State* L) {
  int64_t now = steady_microseconds();
  host->call_deadline_us = now + QVLUA_CALL_LIMIT_US;
  call_started_us.store(now, std::memory_order_release);
  watch_call(host, L);
}

void end_call(qvlua_t* host) {
  unwatch_call();
  host->call_deadline_us = 0;
  call_started_us.store(0, std::memory_order_release);
}


}  // namespace

int qvlua_create(qvlua_t* host, qvrom_t* rom, int64_t now) {
  host->memory_used = 0;
  host->memory_limit = QVLUA_MEMORY_LIMIT;
  host->sprite_record_bytes = 0;
  host->call_deadline_us = 0;
  host->sounds = nullptr;
  host->sound_slots = 0;
  host->sound_capacity = 0;
  host->free_sound_slots = nullptr;
  host->free_sound_count = 0;
  host->last_error = nullptr;
  host->last_error_repeats = 0;
  host->stopped = false;
  host->stopped_at[0] = '\0';
  host->closing = false;
  host->printed_count = 0;
  set_create_error(nullptr);
  lua_State* L = lua_newstate(l_alloc, host);
  host->L = L;
  if (L == nullptr) {
    std::fprintf(stderr, "qvplay: cannot start the game: out of memory\n");
    set_create_error("out of memory");
    return -1;
  }
  *static_cast<qvlua_t**>(lua_getextraspace(L)) = host;
  watcher_open();

  lua_pushboolean(L, 1);
  lua_setglobal(L, "_DEBUG");
  for (const luaL_Reg& library : lualibs) {
    luaL_requiref(L, library.name, library.func, 1);
    lua_pop(L, 1);
  }
  sandbox(L);

  host->rom = rom;
  host->now = now;
  host->width = 0;
  host->height = 0;
  host->fb = nullptr;
  std::memset(host->input, 0, sizeof host->input);
  host->tick_ref = LUA_NOREF;

  lua_pushcclosure(L, l_create, 0);
  lua_pushlightuserdata(L, host);
  begin_call(host, L);
  int status = l_pcall(L, 1, 0);
  end_call(host);
  if (status != 0) {
    set_create_error(host->last_error != nullptr ? host->last_error : "the game's script failed");
    qvlua_destroy(host);
    return -1;
  }
  return 0;
}

const char* qvlua_create_error() { return create_error; }

qvlua_carried_t qvlua_carried() {
  return {bk_rand_state(), qvlua_math_random_state(), bIsZoomEnabled, selectPressed};
}

void qvlua_set_carried(const qvlua_carried_t& carried) {
  bk_srand(carried.random);
  qvlua_set_math_random_state(carried.math_random);
  bIsZoomEnabled = carried.zoom;
  selectPressed = carried.select_held;
}

// Everything module-wide that belongs to one running game. Swapping it with
// the module state exchanges two games.
struct qvlua_aside_t {
  qvlua_t host{};
  bk_sprite_aside_t* sprites = nullptr;
  bk_sound_aside_t* voices = nullptr;
  bk_backgrnd_aside_t* background = nullptr;
  qvlua_carried_t carried;
  int32_t offset = 0;
  uint32_t soft_width = 0, soft_height = 0;
  decltype(chosen_zoom) zoom{};
  uint16_t next_layer = 16384;
  uint8_t values[VALUE_STORE_BYTES] = {};
};

namespace {

void swap_aside(qvlua_t* host, qvlua_aside_t* aside) {
  std::swap(*host, aside->host);
  bk_sprite_aside_swap(aside->sprites);
  bk_sound_aside_swap(aside->voices);
  bk_backgrnd_aside_swap(aside->background);
  const qvlua_carried_t carried = qvlua_carried();
  qvlua_set_carried(aside->carried);
  aside->carried = carried;
  std::swap(offset, aside->offset);
  std::swap(soft_width, aside->soft_width);
  std::swap(soft_height, aside->soft_height);
  std::swap(chosen_zoom, aside->zoom);
  const uint16_t layer = qvlua_next_layer();
  qvlua_set_next_layer(aside->next_layer);
  aside->next_layer = layer;
  std::swap_ranges(qvlua_value_record(), qvlua_value_record() + VALUE_STORE_BYTES, aside->values);
}

void free_aside(qvlua_aside_t* aside) {
  bk_sprite_aside_free(aside->sprites);
  bk_sound_aside_free(aside->voices);
  bk_backgrnd_aside_free(aside->background);
  delete aside;
}

}  // namespace

qvlua_aside_t* qvlua_set_aside(qvlua_t* host) {
  auto* aside = new (std::nothrow) qvlua_aside_t;
  if (aside == nullptr) return nullptr;
  aside->sprites = bk_sprite_aside_new();
  aside->voices = bk_sound_aside_new();
  aside->background = bk_backgrnd_aside_new();
  if (aside->sprites == nullptr || aside->voices == nullptr || aside->background == nullptr) {
    free_aside(aside);
    return nullptr;
  }
  // The idle host and the engine's first state, but the carried state and
  // the values as they are: the next game starts from them.
  aside->host.L = nullptr;
  aside->host.rom = host->rom;
  aside->host.tick_ref = LUA_NOREF;
  aside->carried = qvlua_carried();
  std::copy_n(qvlua_value_record(), VALUE_STORE_BYTES, aside->values);
  swap_aside(host, aside);
  return aside;
}

void qvlua_put_back(qvlua_t* host, qvlua_aside_t* aside) {
  qvlua_destroy(host);
  swap_aside(host, aside);
  free_aside(aside);
}

void qvlua_discard_aside(qvlua_t* host, qvlua_aside_t* aside) {
  swap_aside(host, aside);
  qvlua_destroy(host);
  swap_aside(host, aside);
  free_aside(aside);
}

bool qvlua_stopped(const qvlua_t* host) { return host->stopped; }

const char* qvlua_stopped_at(const qvlua_t* host) { return host->stopped ? host->stopped_at : ""; }

bool qvlua_builtin_chunk(const char* chunk) {
  if (chunk == nullptr) return false;
  const size_t length = std::strlen(chunk);
  if (length < 4 || std::strcmp(chunk + length - 4, ".lua") != 0) return false;
  return std::strcmp(chunk, "system.lua") == 0 || in_word_set(chunk, length) != nullptr;
}

std::string qvlua_screen_error(const char* error) {
  if (error == nullptr) return "";
  const std::string text = error;
  const std::string header = "\nstack traceback:";
  const size_t traceback = text.find(header);
  if (traceback == std::string::npos) return text;
  std::string shown = text.substr(0, traceback);
  std::string frames;
  size_t at = traceback + header.size();
  while (at < text.size()) {
    size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end;
    while (!line.empty() && (line[0] == '\n' || line[0] == '\t')) line.erase(0, 1);
    // "NAME:LINE: in ...": the game's own frames only.
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos || line[0] == '[' || line[0] == '(') continue;
    if (qvlua_builtin_chunk(line.substr(0, colon).c_str())) continue;
    frames += "\n\t" + line;
  }
  return frames.empty() ? shown : shown + header + frames;
}

int64_t qvlua_call_started_us() { return call_started_us.load(std::memory_order_acquire); }

int64_t qvlua_steady_us() { return steady_microseconds(); }

void qvlua_tick(qvlua_t* host, int64_t now) {
  lua_State* L = host->L;
  if (L == nullptr) return;
  host->now = now;
  begin_call(host, L);
  qvlua_ref_get(L, host->tick_ref);
  l_pcall(L, 0, 0);
  // A stopped game's collection step would only be stopped again.
  if (!host->stopped) {
    lua_pushcfunction(L, l_gc_step);
    l_pcall(L, 0, 0);
  }
  end_call(host);
}

void qvlua_destroy(qvlua_t* host) {
  if (host->L == nullptr) return;
  // Finalisers run now. Lua runs them without hooks: one that never returns
  // is left to the guard thread.
  begin_call(host, nullptr);
  host->closing = true;
  lua_close(host->L);
  host->closing = false;
  end_call(host);
  host->L = nullptr;
  watcher_close();
  // Every object is gone with the state. Objects made while it closed had no
  // finaliser run, so what they held is let go of here: the images sprites
  // still show, the sounds, the sprite records and the background.
  qvlua_release_sprite_images(host);
  qvlua_release_sounds(host);
  bk_sprite_release_records();
  bk_backgrnd_destroy();
  host->fb = nullptr;
  host->width = 0;
  host->height = 0;
  host->memory_used = 0;
  flush_error_report(host);
}

int qvlua_reset(qvlua_t* host) {
  qvlua_destroy(host);
  return qvlua_create(host, host->rom, host->now);
}

void qvlua_set_button(qvlua_t* host, int slot, int value) {
  if (slot < 0 || slot >= QVLUA_BUTTONS) return;
  host->input[slot] = static_cast<uint8_t>(value);
  if (slot != QVLUA_SELECT_SLOT) return;
  if (!selectPressed && value != 0) bIsZoomEnabled = !bIsZoomEnabled;
  selectPressed = value != 0;
}

void qvlua_zoom(qvlua_t* host, int32_t x, int32_t y, int32_t w, int32_t h) {
  chosen_zoom.whole = x < 0;
  chosen_zoom.x = x;
  chosen_zoom.y = y;
  chosen_zoom.w = w;
  chosen_zoom.h = h;
  // A rectangle reaching outside the background would make the presentation
  // read outside the framebuffer: only what lies inside it is presented.
  qvlua_rect_t shown = qvlua_presented_rect(host);
  soft_width = static_cast<uint32_t>(shown.w);
  soft_height = static_cast<uint32_t>(shown.h);
  offset = static_cast<int32_t>(static_cast<int64_t>(shown.y) * host->width + shown.x);
}

int qvlua_set_fb(int32_t width, int32_t height) {
  chosen_zoom.whole = true;
  soft_width = static_cast<uint32_t>(width);
  soft_height = static_cast<uint32_t>(height);
  offset = 0;
  return 0;
}

qvlua_rect_t qvlua_presented_rect(const qvlua_t* host) {
  qvlua_rect_t whole = {0, 0, std::max(host->width, 0), std::max(host->height, 0)};
  if (whole.w == 0 || whole.h == 0) return {0, 0, 0, 0};
  qvlua_rect_t clipped;
  if (chosen_zoom.whole ||
      !clip_to_background(chosen_zoom.x, chosen_zoom.y, chosen_zoom.w, chosen_zoom.h, host->width, host->height,
                          clipped))
    return whole;
  return clipped;
}

uint32_t qvlua_djb2(const char* text) {
  uint32_t hash = 5381;
  for (const auto* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) hash = hash * 33 + *c;
  return hash;
}

void qvlua_log(const char*, ...) {}

void qvlua_ref_create(lua_State* L, int index, int* ref) {
  lua_pushvalue(L, index);
  *ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void qvlua_ref_destroy(lua_State* L, int* ref) {
  if (*ref == LUA_NOREF) return;
  luaL_unref(L, LUA_REGISTRYINDEX, *ref);
  *ref = LUA_NOREF;
}

void qvlua_ref_new(lua_State* L, int index, int* ref) {
  index = lua_absindex(L, index);
  qvlua_ref_destroy(L, ref);
  qvlua_ref_create(L, index, ref);
}

void qvlua_ref_get(lua_State* L, int ref) {
  if (ref == LUA_NOREF) lua_pushnil(L);
  else lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

qvlua_t* qvlua_host(lua_State* L) { return static_cast<qvlua_t*>(lua_touserdata(L, lua_upvalueindex(1))); }

qvlua_t* qvlua_host_of(lua_State* L) { return host_of(L); }

int qvlua_printed_lines(const qvlua_t* host, const char* lines[QVLUA_PRINTED_LINES]) {
  const uint32_t count = std::min<uint32_t>(host->printed_count, QVLUA_PRINTED_LINES);
  for (uint32_t n = 0; n < count; ++n)
    lines[n] = host->printed[(host->printed_count - count + n) % QVLUA_PRINTED_LINES];
  return static_cast<int>(count);
}

size_t qvlua_heap_bytes(const qvlua_t* host) {
  if (host->L == nullptr) return 0;
  return static_cast<size_t>(lua_gc(host->L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(host->L, LUA_GCCOUNTB, 0));
}

bool qvlua_may_collect(const qvlua_t* host) { return !host->closing; }

const char* qvlua_last_error(const qvlua_t* host) { return host->last_error; }

namespace {
int64_t (*calendar_source)() = nullptr;
}

void qvlua_set_calendar(int64_t (*seconds)()) { calendar_source = seconds; }

namespace {
bool zone_fixed = false;
int32_t zone_offset = 0;
}  // namespace

void qvlua_set_calendar_zone(bool fixed, int32_t offset_seconds) {
  zone_fixed = fixed;
  zone_offset = fixed ? offset_seconds : 0;
}

bool qvlua_calendar_zone_fixed() { return zone_fixed; }

int32_t qvlua_calendar_zone_offset() { return zone_offset; }

int64_t qvlua_calendar() {
  return calendar_source != nullptr ? calendar_source() : static_cast<int64_t>(std::time(nullptr));
}

bool qvlua_reserve(lua_State* L, qvlua_t* host, size_t bytes) {
  if (bytes > room(host)) {
    if (!qvlua_may_collect(host)) return false;
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (bytes > room(host)) return false;
  }
  host->memory_used += bytes;
  // The collector paces itself by the Lua heap alone; engine memory counts
  // as if the heap had grown by as much.
  if (bytes >= 1024 && qvlua_may_collect(host))
    lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<size_t>(bytes / 1024, INT32_MAX)));
  return true;
}

void qvlua_release(qvlua_t* host, size_t bytes) { host->memory_used -= std::min(bytes, host->memory_used); }

void qvlua_count_sprite_records(qvlua_t* host) {
  size_t bytes = bk_sprite_record_bytes();
  if (bytes > host->sprite_record_bytes) host->memory_used += bytes - host->sprite_record_bytes;
  host->sprite_record_bytes = bytes;
}
