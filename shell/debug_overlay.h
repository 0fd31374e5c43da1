// The debug overlay (F3): how fast the game runs, what its last tick cost,
// its memory, sprites and voices, and the last lines it printed, in a box
// over the window's frame. Drawn only in the window, never into the frame:
// screenshots, GIFs and headless output do not have it.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include "host/qvlua.h"

void debug_overlay_toggle();
void debug_overlay_set(bool shown);
bool debug_overlay_shown();
// After each tick of the game in `host`: counts it (and its frame when it
// was `shown`), and reads the game's figures again a few times a second.
void debug_overlay_tick(const qvlua_t* host, bool shown, int64_t now_us);
// Draws the overlay, when shown, onto `screen`.
void debug_overlay_draw(SDL_Surface* screen);
// Forgets the last game's figures (a game starts).
void debug_overlay_reset();
