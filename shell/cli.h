// How qvplay was started: the menu, one game at once, or a headless run that
// plays a game with scripted input and writes screenshots and sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct shot_request_t {
  uint64_t tick;     // after this tick (the first tick is 1)
  std::string path;  // PNG file
};

struct qvplay_options_t {
  platform_options_t platform;
  std::string game;                   // empty: show the menu; else the ROM file (or game folder) to start at once
  bool watch = false;                 // a game folder: start it afresh whenever one of its files changes
  uint64_t ticks = 0;                 // headless: how many ticks to run
  std::string input;                  // headless: the input script
  std::vector<shot_request_t> shots;  // headless: screenshots
  std::string wav;                    // headless: where the sound goes
  std::string after_stall;            // the game the last run ended for not responding
  std::string lcd;                    // the LCD look asked for (--lcd), else the settings' (in a window) or none
  bool draw_every_tick = false;       // headless: draw every tick, not only those whose screen is saved
  int audio_frames = 0;                // the sound device's buffer in sample frames; 0 for the default
  std::string calendar;               // --calendar: "now" or a TIME (empty: headless runs on the game's
                                      // clock from 2000-01-01 UTC, a window on the real time)
  std::string record;                 // where to write the game's record
  std::string replay;                 // the record to play back
  bool replay_other_rom = false;      // play it back even when it was recorded with another ROM
  bool save_values = false;           // write a replayed game's values to its value file
  bool overwrite = false;             // --record may replace an existing file
  bool scale_given = false;           // --scale and --fullscreen win over the settings file
  bool fullscreen_given = false;
  bool scaling_given = false;         // --smooth or --sharp
  bool strict = false;                // a script error (or a saved value cut or dropped) ends the run
  uint64_t shot_every = 0;            // headless: a screenshot every this many ticks (0: none) ...
  std::string shot_prefix;            //   to this prefix, the tick in six digits, and ".png"
};

// Set by main before shell_main runs.
extern qvplay_options_t qvplay_options;

// Exit statuses of the direct-start and headless modes.
constexpr int EXIT_ROM_UNREADABLE = 1;
constexpr int EXIT_ROM_INVALID = 2;
constexpr int EXIT_SCRIPT_ERROR = 3;  // --strict: a script error ended the run
constexpr int EXIT_PLAYER_FAILED = 4;  // the player itself failed (out of memory)

// The player cannot go on (`what` failed): saves the running game's values,
// says so and ends with EXIT_PLAYER_FAILED.
[[noreturn]] void shell_fail(const std::string& what);

// The player, once main has read the command line: start-up, then the
// games until the program ends.
[[noreturn]] void shell_main();
