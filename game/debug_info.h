// The debug overlay's lines, the same on every front end: how fast the game
// runs and what its last tick cost, its memory, sprites and voices, and the
// last lines it printed. The front end counts its frames and ticks and
// draws the lines over the game's frame, never into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/qvlua.h"

// Events a second, counted over about a second.
struct game_rate_t {
  int64_t since_us = -1;  // start of the count now running; -1 before the first event
  int count = 0;
  double per_second = 0;
};
// Counts `events` at `now_us`; the rate is new once a second has passed.
void game_rate_count(game_rate_t& rate, int64_t now_us, int events = 1);

struct game_debug_t {
  double frames_per_second = 0;  // frames shown
  double ticks_per_second = 0;   // ticks run, shown or not
};

// The overlay's lines for the game in `host`.
std::vector<std::string> game_debug_lines(const qvlua_t* host, const game_debug_t& rates);
