// The tick of a running game, one piece of code for every front end: the
// buttons into the script's slots, the script's tick, the sprites drawn and
// the frame presented onto the screen, and the tick's sound.
#pragma once

#include <cstdint>

#include "game/present.h"
#include "host/qvlua.h"

// The game's clock at tick `tick` (the first tick is 1): exactly 1/60 s a
// tick, in microseconds, on every front end.
int64_t game_clock_at(uint64_t tick);

// The buttons of a sample into the script's slots: `held` now, `pressed`
// since the last sample (PSP_* bits). Select reaches the game only in the
// tick its press begins, and clears `screen` when given, as the zoom may
// change. True when L and R are held together: the player asks to leave.
bool game_input(qvlua_t* host, uint32_t held, uint32_t pressed, const pixels_t* screen);
// The script's slot of one button (a PSP_* bit); 0 for none.
int game_button_slot(uint32_t bit);

// What a front end does around the script's tick (the desktop lends its
// window to the guard thread meanwhile).
struct game_tick_hooks_t {
  void (*before_script)() = nullptr;
  void (*after_script)() = nullptr;
};

struct game_tick_t {
  uint32_t held = 0;       // PSP_* bits of the sample
  uint32_t pressed = 0;    // bits that went down since the last sample
  int64_t clock_us = 0;    // the game's clock at this tick
  int32_t special = 0;     // the game's layout (0, 1 or 2)
  const pixels_t* screen = nullptr;  // where frames go (null: none)
  bool drawn = false;                // this tick's frame is drawn there (it is seen)
};

struct game_tick_result_t {
  const int16_t* sound;  // the tick's mixed sound, BK_SOUND_VALUES values (null when stopped)
  bool leave;            // L with R: the player asks to leave the game
  bool stopped;          // the script ran past its time and was stopped
};

// One whole tick: input, script, sprites (drawn and presented when
// `tick.drawn`, else only kept up), sound.
game_tick_result_t game_tick(qvlua_t* host, const game_tick_t& tick, const game_tick_hooks_t& hooks = {});

// How long the last tick took, in microseconds: the script, the sprites drawn
// (or only kept up) and presented, and the sound mixed.
struct game_tick_times_t {
  int64_t script_us = 0;
  int64_t draw_us = 0;
  int64_t sound_us = 0;
};
game_tick_times_t game_last_tick_times();
