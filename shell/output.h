// Where a running game's frames and sound go: a window with its sound device,
// or, for a headless run, the files asked for on the command line (its
// screenshots at chosen ticks, its sound as a WAV file). One of the two is
// chosen at start; the frame loop is the same for both.
#pragma once

#include <cstdint>
#include <string>

struct output_t {
  // Opens the run's files (headless): false, after saying why, when one
  // cannot be written.
  bool (*begin_run)();
  // The game starts (the sound device opens) and ends (it closes).
  void (*begin_game)();
  void (*end_game)();
  // Whether the screen after `tick` is looked at, so drawn.
  bool (*sees)(uint64_t tick);
  // A drawn frame goes out (the window shows it with the player's notices).
  void (*frame)();
  // A tick's sound, heard or not (an unheard tick still advances the mixer).
  void (*sound)(const int16_t* block, bool heard);
  // A script error the host reported after a tick (with its traceback).
  void (*script_error)(const char* error);
  // Paused (P, or the window lost the keyboard): the game does not tick until
  // it goes on. False when the game is to end meanwhile. Nothing pauses a
  // headless run.
  bool (*pause)(bool for_focus);
  // After every tick: true when the run is over (a headless run's last tick).
  bool (*after_tick)(uint64_t tick);
  // The run's files closed; false, after saying why, when one could not be
  // written. Safe from any thread, and more than once.
  bool (*end_run)();
  // Whether the loop catches up with undrawn ticks when drawing is slow
  // (a headless run draws every tick: its clock advances only by ticks).
  bool catches_up;
};

extern const output_t window_output;  // in the window's module (shell/window_side.h)
extern const output_t headless_output;
// The one in use: --headless chooses.
const output_t& output();

// The window's commands: the sound off or on, quieter or louder (kept in the
// settings file; shell/volume.cpp); an animated GIF of the game started or
// stopped.
void window_mute();
void window_quieter();
void window_louder();
void window_gif();
// The next LCD look (off, soft, strong), said and kept.
void window_lcd();
