// The script host: one game's Lua state, its life, its button slots, and the
// presentation globals through which the shell learns what to show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rom/qvrom.h"

struct lua_State;
struct bk_image_t;
struct bk_sprite_t;
struct bk_sound_t;

constexpr int QVLUA_BUTTONS = 17;
constexpr int QVLUA_SELECT_SLOT = 15;

// Limits that keep an untrusted game from taking the player down with it.
constexpr size_t QVLUA_MEMORY_LIMIT = 256u << 20;
// The last lines a game printed, kept for the debug overlay, each cut to a width.
constexpr int QVLUA_PRINTED_LINES = 5;
constexpr int QVLUA_PRINTED_WIDTH = 120;
constexpr int64_t QVLUA_CALL_LIMIT_US = 5'000'000;

struct qvlua_t {
  qvrom_t* rom;        // borrowed; open for as long as the host runs
  int32_t width;       // background framebuffer, 0 × 0 and null until a script sets one
  int32_t height;
  uint16_t* fb;
  lua_State* L;        // null while idle
  int64_t now;         // time of the current tick, microseconds
  uint8_t input[QVLUA_BUTTONS];
  int32_t tick_ref;    // registry reference of the per-frame function
  // Set by the caller before qvlua_create: a saved value that would be cut or
  // dropped is a script error instead of a line in the error log.
  bool strict;

  // Private to the host from here on.
  // One budget for everything the game makes: its Lua heap and the engine's
  // pictures, background and sounds.
  size_t memory_used;
  size_t memory_limit;
  size_t sprite_record_bytes;  // of memory_used
  int64_t call_deadline_us;  // steady-clock time at which a running call is stopped; 0 outside calls
  // Every sound this game made and still holds, by slot: freed at the end
  // even when no finaliser let go of it (objects made while the game closes).
  bk_sound_t** sounds;
  uint32_t sound_slots;
  uint32_t sound_capacity;
  uint32_t* free_sound_slots;
  uint32_t free_sound_count;
  // The last script error reported and how often it repeated since.
  char* last_error;
  uint32_t last_error_repeats;
  // A call ran past its deadline and was stopped: the game no longer responds.
  bool stopped;
  // The state is closing: its finalisers run, and nothing may start a
  // collection (Lua's collector, entered from a finaliser while the state
  // closes, can loop for ever).
  bool closing;
  // The last lines printed, a ring: line n is printed[n % QVLUA_PRINTED_LINES].
  char printed[QVLUA_PRINTED_LINES][QVLUA_PRINTED_WIDTH + 1];
  uint32_t printed_count;
};

// The presented rectangle of the background, for the shell.
extern int32_t offset;
extern uint32_t soft_width;
extern uint32_t soft_height;
extern bool bIsZoomEnabled;

// A rectangle of the background, in pixels.
struct qvlua_rect_t {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// The rectangle to present now: the one the game chose, clipped to the host's
// current background, or the whole background when nothing of it is inside.
// Empty (all 0) while the background is.
qvlua_rect_t qvlua_presented_rect(const qvlua_t* host);

// What a game finds at its start that earlier games of the same run may have
// left: the states of the two random generators (system.random's and
// math.random's) and the zoom switch. A record or quick save keeps it, and a
// replay puts it back before the game is made again.
struct qvlua_carried_t {
  uint64_t random = 0;
  uint64_t math_random = 0;
  bool zoom = false;         // bIsZoomEnabled
  bool select_held = false;  // the last report of the Select slot was "pressed"
};
qvlua_carried_t qvlua_carried();
void qvlua_set_carried(const qvlua_carried_t& carried);

// A running game set aside whole (its host record, the engine's module state,
// the host's own and the value store) while another game runs in the same
// host for a while: a quick load that the player may still cancel. Setting
// aside leaves the host idle and the engine as before any game (null, nothing
// changed, when memory is exhausted); the carried state stays as it was.
struct qvlua_aside_t;
qvlua_aside_t* qvlua_set_aside(qvlua_t* host);
// Destroys the game now in `host` and puts the set-aside one back, as it was.
void qvlua_put_back(qvlua_t* host, qvlua_aside_t* aside);
// Destroys the set-aside game (its finalisers run in its own state of the
// engine); the game in `host` runs on.
void qvlua_discard_aside(qvlua_t* host, qvlua_aside_t* aside);

int qvlua_create(qvlua_t* host, qvrom_t* rom, int64_t now);
// Why the last qvlua_create failed: the script error it reported (with its
// traceback), "out of memory" when no state could be made, or null when it
// succeeded. Valid until the next qvlua_create.
const char* qvlua_create_error();
void qvlua_tick(qvlua_t* host, int64_t now);
// True once a call of this game ran past its deadline and was stopped: the
// game is stuck, and the player ends it.
bool qvlua_stopped(const qvlua_t* host);
// The last script error reported (with its traceback), or null: a new
// error replaces it, the same one again leaves it as it is.
const char* qvlua_last_error(const qvlua_t* host);
// When the host call now running (creation, a tick or destruction) began, in
// microseconds of qvlua_steady_us; 0 while none runs. Safe from any thread.
int64_t qvlua_call_started_us();
int64_t qvlua_steady_us();
void qvlua_destroy(qvlua_t* host);
int qvlua_reset(qvlua_t* host);
void qvlua_set_button(qvlua_t* host, int slot, int value);
void qvlua_zoom(qvlua_t* host, int32_t x, int32_t y, int32_t w, int32_t h);
int qvlua_set_fb(int32_t width, int32_t height);
uint32_t qvlua_djb2(const char* text);
// The calendar's time, in seconds since 1970, for system.now and randomize:
// the real time unless the player gives another source (a recorded game's),
// or null to go back to the real time.
void qvlua_set_calendar(int64_t (*seconds)());
// The keyboard key of a button slot ("x", "return"), for the help overlay's
// key caps of the games made from now on; "" for none (a front end without a
// keyboard names none, and the overlay then shows no caps).
void qvlua_set_key_name(int slot, const char* name);
// Shows the help overlay (`shown` 1) or hides it (0) outside the game's
// ticks, as a paused player does while Start is held; -1 puts it back as the
// game's last tick left it.
void qvlua_show_help(qvlua_t* host, int shown);
int64_t qvlua_calendar();
// The last lines the game printed, oldest first, into `lines`; how many
// (at most QVLUA_PRINTED_LINES). Valid until the game prints again.
int qvlua_printed_lines(const qvlua_t* host, const char* lines[QVLUA_PRINTED_LINES]);
// The bytes of the game's Lua heap (part of memory_used).
size_t qvlua_heap_bytes(const qvlua_t* host);
void qvlua_log(const char* format, ...);

// Registry references: a positive reference, LUA_REFNIL (-1) or LUA_NOREF (-2).
void qvlua_ref_create(lua_State* L, int index, int* ref);
void qvlua_ref_destroy(lua_State* L, int* ref);
void qvlua_ref_new(lua_State* L, int index, int* ref);
void qvlua_ref_get(lua_State* L, int ref);

// ---- For the host's own binding files.

// The host of a host function: its first upvalue.
qvlua_t* qvlua_host(lua_State* L);
// The host of the state, from anywhere (metamethods have no upvalue).
qvlua_t* qvlua_host_of(lua_State* L);
// Counts `bytes` that the engine is about to allocate for the game against
// its memory budget. When they do not fit, collects the game's garbage once
// (finalisers may run) and tries again; false when they still do not fit.
// Big allocations also advance the collector, so that what they replace is
// freed soon.
bool qvlua_reserve(lua_State* L, qvlua_t* host, size_t bytes);
// True unless the state is closing, when no collection may start.
bool qvlua_may_collect(const qvlua_t* host);
// Gives back what was counted for an engine allocation now freed.
void qvlua_release(qvlua_t* host, size_t bytes);
// Counts what the sprite records have grown by since the last count. They are
// few and small, so they count without a check.
void qvlua_count_sprite_records(qvlua_t* host);

// Images and pictures (host/image.cpp): the image a picture object shows
// (null when none), and, at the end of a game, letting go of every image that
// a sprite still shows.
bk_image_t* qvlua_check_picture_image(lua_State* L, int index);
void qvlua_release_sprite_images(qvlua_t* host);
// Sounds (host/sound.cpp): frees every sound the game still holds.
void qvlua_release_sounds(qvlua_t* host);

// Each adds its constructor to the table on top of the stack, with the host
// as the one upvalue.
void register_image(lua_State* L, qvlua_t* host);
void register_sound(lua_State* L, qvlua_t* host);
void register_timer(lua_State* L, qvlua_t* host);
// Builds the system table, runs the bootstrap unit with it, sets the global.
void register_functions(lua_State* L, qvlua_t* host);
// Pushes a new picture object for the sprite's image.
int l_pic_push(lua_State* L, bk_sprite_t* sprite);
// The layer the next image gets (each new image goes below the last).
uint16_t qvlua_next_layer();
void qvlua_set_next_layer(uint16_t layer);
// math.random and math.randomseed (host/system.cpp): the host's own
// generator, the same on every platform, whose state a game's record keeps.
int l_math_random(lua_State* L);
int l_math_randomseed(lua_State* L);
uint64_t qvlua_math_random_state();
void qvlua_set_math_random_state(uint64_t state);
