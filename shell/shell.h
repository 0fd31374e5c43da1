// The console shell: start-up, the game cycle and frame loop, controller
// input. What needs SDL (the window, the menu, the sound device, text and
// pictures) is the window's, in a module of its own: shell/window.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game/buttons.h"
#include "game/present.h"
#include "game/tick.h"
#include "host/qvlua.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "shell/settings.h"

// ---- Program-wide state (start-up and game cycle).
// The 480 × 272 RGB565 screen that every frame is drawn on: the window's
// screen surface, or a headless run's own. No pixels until start-up made it.
extern pixels_t player_screen;
extern std::string achAppSeleccionada;  // file name (no directory) of the chosen ROM
extern std::string achHighScoreFile;  // the chosen game's value file
extern int32_t inNeedsSpecialZoom;    // presentation layout: 0, 1 or 2
extern int32_t salirderom;            // 1 once the user asked to leave the game
extern rom_image_t data;              // the ROM image buffer, read from a file
extern qvrom_t rom;
extern qvlua_t state;

// The player's own, shared by its files: how it was started, its settings,
// and playing one game (a ROM file or a game folder) until it is left.
bool headless();
bool direct_start();
extern settings_t settings;
void play(const std::string& path);

// The paths of a game, from the ROM's file name.
std::string rom_path(const std::string& name);
std::string value_path(const std::string& name);
// The frame loop's catch-up ticks: ticks run without drawing after each
// drawn one, so that a machine too slow to draw every frame still plays at
// full speed. From the last period, which ran `skip + 1` ticks: the time the
// loop worked in it (everything but the waits for controller samples), and
// the part of that spent on its drawn tick.
int next_skip_count(int skip, int64_t period_work_us, int64_t drawn_work_us);

// Start-up: the window (shell/window_side.h), or a headless run's screen.
void vdIniciaTodo();
[[noreturn]] void vdCore();
// Tells the host each button's first key as bound now, for the help
// overlay's key caps of the games started from now on.
void shell_name_keys_for_help();

// Ends the program from the menu, as closing the window does.
[[noreturn]] void shell_quit();

// ---- Input: shell button indices and the controller bits that fill them.
extern uint32_t ancientButtons;
extern int16_t ashBotones[20];
extern int16_t ashPulsaciones[20];
void vdRellenaBotones();
// A tick's sample: the button tables filled (vdRellenaBotones); the buttons
// held, those newly down, and whether Escape was pressed (which leaves the
// game, or cancels a quick load).
struct tick_buttons_t {
  uint32_t held;
  uint32_t pressed;
  bool escape;
};
tick_buttons_t read_tick_buttons();
void vdInput();

// One tick's sound: 735 stereo frames of 16 bits (BK_SOUND_VALUES values).
constexpr int32_t TICK_SOUND_BYTES = 2940;
