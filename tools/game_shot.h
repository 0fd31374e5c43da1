// A game's screen after it has run a while without a button pressed, as
// qvplay --headless --shot would save it: what qvr pictures and qvr install
// draw a game's menu pictures from.
#pragma once

#include <cstdint>
#include <string>

#include "formats/rle_writer.h"
#include "rom/qvrom.h"

// The tick whose screen qvr takes: five seconds into the game.
constexpr uint64_t GAME_SHOT_TICK = 300;

// Runs the game of the open `rom` (the ROM file `name`, which chooses its
// layout) to GAME_SHOT_TICK and gives its 480 × 272 screen, opaque. False,
// with `problem`, when the game does not start or stops responding. Its
// saved values are neither read nor written.
bool game_shot(qvrom_t& rom, const std::string& name, rle_picture_t& shot, std::string& problem);
