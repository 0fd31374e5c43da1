// Records (--record), replays (--replay) and quick saves (F5, F7) on the
// desktop: their files, and what the player sees of them. The running game's
// session (game/session.h) keeps its log and plays saves again.
#pragma once

#include <cstdint>
#include <string>

#include "game/session.h"

// Reads the record to replay, at the run's start; false after saying why. A
// headless replay runs to the record's end unless --ticks says otherwise.
bool saves_begin_run();
// The calendar of a game started now, as the command line asks: --calendar;
// else the game's clock from 2000-01-01 00:00:00 UTC headless, the real time
// in a window; on the game's clock from now while it is recorded.
game_calendar_t saves_calendar();
// What a game about to start needs of them: the record to replay and the
// calendar (a replay's is the record's). "" or, for a record of another ROM,
// why it is not played.
std::string saves_prepare_start(game_start_t& start);
// The record of the game that ended (--record), written whole. Once a game.
void saves_finish_record();
// F5 and F7.
void quick_save();
void quick_load();
// While a quick load runs: the values as they were before it (the player's);
// else null. Safe from any thread.
const uint8_t* saves_values_before_load();
