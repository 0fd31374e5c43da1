// The player's keys and what they do: the one table.
#include "shell/commands.h"

// SDL's key codes: the constants only (the program that holds this table
// does not load SDL unless a window opens).
#include <SDL/SDL_keysym.h>

#include <array>
#include <cstdio>
#include <utility>

#include "platform/platform.h"
#include "shell/debug_overlay.h"
#include "shell/output.h"
#include "shell/saves.h"

namespace {

// A row ties up to three SDL key codes to one command, its --help line and, for commands acted on
// during a game, the function that carries it out.
struct command_row_t {
  command_t command;
  std::array<int, 3> keys;  // SDL key codes; 0 ends the list
  const char* keys_label;   // as --help names them
  const char* help;
  // What it does while a game runs, paused or not; null for the commands the
  // loops take themselves (leaving, pausing, fast-forward, the menu's).
  void (*act)();
};

// Order matters: a key found in two rows reaches only the first, commands_act runs actions in this
// order, and --help lists the rows in it. Unlisted key slots are zero-filled.
const command_row_t rows[] = {
    {command_t::back, {SDLK_ESCAPE}, "Escape", "leave the game (as L with R), or fullscreen first; the menu quits", nullptr},
    {command_t::quit, {SDLK_q}, "Q", "the menu quits", nullptr},
    {command_t::pause, {SDLK_p}, "P", "pause (also when the window loses the keyboard), and go on", nullptr},
    {command_t::fast_forward, {SDLK_TAB}, "Tab (held)", "fast-forward: up to eight times as fast, without sound", nullptr},
    {command_t::mute, {SDLK_m}, "M", "sound off and on, in a game or the menu (kept in settings.txt)", window_mute},
    {command_t::quieter, {SDLK_MINUS, SDLK_KP_MINUS}, "minus", "quieter", window_quieter},
    {command_t::louder, {SDLK_PLUS, SDLK_EQUALS, SDLK_KP_PLUS}, "plus", "louder", window_louder},
    {command_t::quick_save, {SDLK_F5}, "F5", "quick save (high/NAME.qsave)", quick_save},
    {command_t::quick_load, {SDLK_F7}, "F7", "quick load: the game played again to the saved tick", quick_load},
    {command_t::gif, {SDLK_F9}, "F9", "start or stop an animated GIF in screenshots/", window_gif},
    {command_t::debug_overlay, {SDLK_F3}, "F3",
     "show or hide the debug overlay: frames and ticks a second, the last tick's times, memory, sprites, voices, "
     "the last lines printed",
     debug_overlay_toggle},
    {command_t::lcd, {SDLK_F4}, "F4", "the LCD look: off, soft or strong (kept in settings.txt)", window_lcd},
    {command_t::fullscreen, {SDLK_F11}, "F11", "toggle fullscreen", nullptr},
    {command_t::screenshot, {SDLK_F12}, "F12", "save the screen as screenshots/DATE_TIME.png", nullptr},
};

// One count per command of presses not yet taken, indexed by the enum's value; command_t::count
// sizes it.
std::array<int, static_cast<size_t>(command_t::count)> pending{};

int& pending_of(command_t command) { return pending[static_cast<size_t>(command)]; }

// Zero is skipped so the zero-filled slots never match.
const command_row_t* row_of_key(int key) {
  for (const command_row_t& row : rows)
    for (int k : row.keys)
      if (k != 0 && k == key) return &row;
  return nullptr;
}

// Fullscreen and screenshot act here at once and are never counted, so they work in any loop, even
// one that takes no commands.
void key_pressed(int key) {
  const command_row_t* row = row_of_key(key);
  if (row == nullptr) return;
  switch (row->command) {
    case command_t::fullscreen:
      platform_toggle_fullscreen();
      return;
    case command_t::screenshot:
      platform_save_screenshot();
      return;
    // In fullscreen, Escape only leaves fullscreen and is not counted; in a window it counts as
    // back.
    case command_t::back:
      // Escape leaves fullscreen before it leaves anything else.
      if (platform_fullscreen()) {
        platform_toggle_fullscreen();
        return;
      }
      break;
    default:
      break;
  }
  // Presses add up until taken: Escape pressed twice in a window leaves the back count at 2.
  ++pending_of(row->command);
}

}  // namespace

void commands_start() { platform_on_key(key_pressed); }

// Takes one press at a time: after three presses this returns true three times, then false.
bool command_take(command_t command) {
  if (pending_of(command) == 0) return false;
  --pending_of(command);
  return true;
}

// Returns the count and sets it to 0 in one step.
int command_take_all(command_t command) { return std::exchange(pending_of(command), 0); }

void commands_forget() { pending.fill(0); }

// True when any of the command's keys is held.
bool command_held(command_t command) {
  for (const command_row_t& row : rows)
    if (row.command == command)
      for (int key : row.keys)
        if (key != 0 && platform_key_held(key)) return true;
  return false;
}

// Rows without an action are skipped, so their counts wait for the loops that take them. Each
// pending press runs the action once: plus pressed twice calls window_louder twice.
bool commands_act() {
  bool acted = false;
  for (const command_row_t& row : rows) {
    if (row.act == nullptr) continue;
    for (int n = command_take_all(row.command); n > 0; --n, acted = true) row.act();
  }
  return acted;
}

// The key label is padded to 19 columns so the descriptions line up.
std::string commands_help() {
  std::string help = "The player's keys:\n";
  for (const command_row_t& row : rows) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-19s %s\n", row.keys_label, row.help);
    help += line;
  }
  return help;
}
