// The player's own keys, beside the controller's: one table of (keys,
// command, help line), from which --help is made. The platform reports key
// presses and knows nothing of what they mean; this says it. A command waits
// until the part of the player it is for takes it.
#pragma once

#include <string>

enum class command_t : int {
  back,          // leave fullscreen first; else leave the game (the menu quits), cancel a load or a packing
  quit,          // the menu quits
  pause,         // pause, and go on
  fast_forward,  // held: up to eight ticks a frame, without sound
  mute,          // sound off and on
  quieter,
  louder,
  quick_save,
  quick_load,
  gif,           // an animated GIF of the game, started or stopped
  debug_overlay, // the debug overlay shown or hidden
  lcd,           // the LCD look: off, soft, strong
  fullscreen,    // acts at once, anywhere
  screenshot,    // acts at once, anywhere
  count
};

// From now on the platform's key presses become commands.
void commands_start();
// True, once, when the command was given since it was last taken.
bool command_take(command_t command);
// How many times it was given since it was last taken.
int command_take_all(command_t command);
// Forgets every command given so far (a game starts: an Escape meant for the
// menu is not for it).
void commands_forget();
// Acts on the commands given during a game (sound, saves, GIF) in the
// table's order; true when one acted.
bool commands_act();
// True while the command's key is held.
bool command_held(command_t command);
// Each command's keys and what it does, a line each, for --help.
std::string commands_help();
