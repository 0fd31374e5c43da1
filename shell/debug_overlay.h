// The debug overlay (F3): how fast the game runs, what its last tick cost,
// its memory, sprites and voices, and the last lines it printed, in a box
// over the window's frame. Drawn only in the window, never into the frame:
// screenshots, GIFs and headless output do not have it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/qvlua.h"

void debug_overlay_toggle();
void debug_overlay_set(bool shown);
bool debug_overlay_shown();
// After each tick of the game in `host`: counts it (and its frame when it
// was `shown`), and reads the game's figures again a few times a second.
void debug_overlay_tick(const qvlua_t* host, bool shown, int64_t now_us);
// The figures' lines as they are now, and how many times they changed (the
// window draws them: debug_overlay_draw, shell/window.h).
const std::vector<std::string>& debug_overlay_lines();
uint64_t debug_overlay_changes();
// Forgets the last game's figures (a game starts).
void debug_overlay_reset();
