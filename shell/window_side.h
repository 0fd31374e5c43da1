// The window's side of the player, in a module of its own: everything that
// needs SDL (the window and its events, the sound device, the menu, text and
// pictures; shell/window.h and platform/window.h) is built as
// qvplay_window.so, which the program loads only when a window is to open.
// A headless run, --help, --version and a usage error never load SDL or the
// libraries of its menu; a game started at once in a window never loads the
// menu's own (shell/menu.h). The module takes the rest of the player from the
// program (it exports its symbols) and gives it this table.
#pragma once

#include <cstdint>
#include <string>

#include "shell/output.h"

struct window_side_t {
  // SDL started, the settings file applied, the window opened with its font;
  // the program ends (status 1) after saying why when no window opened.
  void (*start)();
  // The menu, until a game is chosen (achAppSeleccionada).
  void (*choose_game)();
  // The game's frames and sound in the window.
  const output_t* output;
  // The screen of a game that cannot start or stopped responding, drawn and
  // shown; `footer` says what happens next.
  void (*draw_start_error)(const std::string& text, const std::string& footer, const char* heading);
  // The screen cleared to black and shown.
  void (*clear_screen)();
  // A quick load's progress, drawn and shown.
  void (*draw_load_progress)(uint64_t done, uint64_t total);
  // F9: an animated GIF of the game started or stopped.
  void (*toggle_gif)();
  // The menu's music follows the volume and mute settings.
  void (*music_follow_settings)();
  // Before the process ends: the font and SDL closed.
  void (*end)();
};

// The module's table, by this name.
#define QVPLAY_WINDOW_SIDE_SYMBOL "qvplay_window_side"

// Loads one of the player's modules (the window's, the menu's) by its file's
// name: its handle, or null with why ("cannot load PATH: ..."). A module is
// looked for where an install puts it, lib/qvplay/ under the prefix of the
// program's folder, and first beside the program (the build tree) unless the
// player is packaged. `global`: the modules loaded after it take their
// symbols from it as well.
void* shell_load_module(const char* file, bool global, std::string& problem);
// Loads the window's module: false, with why, when it cannot be loaded.
bool window_side_load(std::string& problem);
// The loaded module's table; null before it is loaded, and in a headless run.
const window_side_t* window_side();
