// One running game, the same for every front end (the desktop player, the web
// page, the libretro core): its start (the engine emptied, what it finds at
// its start, its host made, its clock at 0), its ticks, its end, and its log:
// everything it was given, from which records and quick saves are made and
// played again. Like the engine, one game runs at a time, as module state.
//
// What outlives a game: the carried state (both random generators, the
// zoom switch) and the value store stay as the last game left them, on every
// front end; a replay puts back what the recorded game found. A front end
// fills the value store before a start and keeps it after the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/calendar.h"
#include "game/record.h"
#include "game/tick.h"
#include "host/qvlua.h"
#include "rom/qvrom.h"

struct game_start_t {
  qvrom_t* rom = nullptr;       // open for as long as the game runs
  uint64_t image = 0;           // the hash of the ROM's image (record_image_hash)
  std::string name;             // the ROM's file name: its layout, and its records
  bool strict = false;          // a saved value cut or dropped is a script error
  uint32_t buttons_before = 0;  // held at the sample before the first tick
  // The calendar (system.now, randomize, splittime's zone): the real time,
  // each answer kept for quick saves (the default); or the game's clock from
  // a start, in a fixed zone (headless runs, records and replays).
  game_calendar_t calendar;
  // A record played from its start: what the recorded game found (its carried
  // state, values and buttons held before) is put back, and its buttons are
  // the game's until its end tick. Null for a live game.
  const record_t* replay = nullptr;
  // Around every call into the game's scripts: creation, ticks, destruction.
  game_tick_hooks_t hooks;
};

// Starts a game; 0, or -1 when its host could not be made (qvlua_create_error
// says why, and the host is idle).
int game_start(qvlua_t* host, const game_start_t& start);

struct game_step_t {
  const int16_t* sound = nullptr;  // the tick's sound, BK_SOUND_VALUES values; null once stopped
  uint32_t held = 0;               // the buttons the game was given
  uint32_t pressed = 0;            // and those of them newly down
  bool leave = false;              // L with R: the player asks to leave
  bool stopped = false;            // the script ran past its time and was stopped
  bool replay_ended = false;       // the replayed record ended before this tick: the live buttons play on
};

// One tick: the live buttons (PSP_* bits), or the replayed record's; drawn
// onto `screen` when `drawn`.
game_step_t game_step(qvlua_t* host, uint32_t live, const pixels_t* screen, bool drawn);

// Ends the game: its host is destroyed (every finaliser runs). Its log stays
// readable until the next start.
void game_end(qvlua_t* host);

uint64_t game_ticks();          // ticks played
int32_t game_special();         // the game's layout (0, or the special layout 1 or 2)
uint32_t game_last_buttons();   // the buttons of the last tick
bool game_replaying();          // a record's buttons are still played
const game_calendar_t& game_calendar();  // the running game's calendar

// The game's log as a record (`quick_save` false: the calendar's start and
// zone, for games on the game's clock) or a quick save (the same for a game
// on the game's clock; every calendar answer for one on the real time): the text
// a replay needs to come back to this tick. False, with `problem` (for the
// player), when it cannot be made: the game ran longer than a record may, or
// the log lost an answer for want of memory.
bool game_log_text(bool quick_save, std::string& text, std::string& problem);

// ---- Loading a quick save: the running game set aside whole while the saved
// one is made again and played to its tick, so that a front end can show
// progress and give up, bringing the running game back as it was.
struct game_load_t;
// Checks the quick save's text (`name` for its messages) and starts the saved
// game. Null, with `problem` for the player, when the save is damaged, of
// another ROM or another version of it, made by an older player, or the
// game cannot start again (the running game then goes on).
game_load_t* game_load_begin(qvlua_t* host, std::string_view text, const std::string& name, std::string& problem);
// The saved tick, and whether it is reached.
uint64_t game_load_target(const game_load_t* load);
bool game_load_done(const game_load_t* load);
// Plays the next tick of the load, drawn onto `screen` when it is the saved one.
game_step_t game_load_step(qvlua_t* host, game_load_t* load, const pixels_t* screen);
// `keep`: the loaded game plays on and the one set aside is destroyed; else
// the loaded game is destroyed and the set-aside one comes back as it was.
// A load never takes back a saved value: the saved game is played with the
// values as they are when the load begins.
void game_load_end(qvlua_t* host, game_load_t* load, bool keep);
// The value store as it was when the load began: what the player has, while
// the loading game's values are not theirs yet.
const uint8_t* game_load_values_before(const game_load_t* load);
