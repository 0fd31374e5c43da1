// Ending the player, and what it keeps whatever ends it (the game left, the
// window closed, a signal, a game that stopped responding, a failure): the
// running game's values and record, and the run's files.
#pragma once

#include <atomic>

// True from the moment a game's host runs until its values are saved, so that
// an ending saves them first.
extern std::atomic<bool> game_running;

// Keeps the running game's values (and its record), once.
void save_running_game();
// Ends the program with `status`, the run's files closed.
[[noreturn]] void end_program(int status);
// The window was closed or the process asked to end: what the player keeps
// is kept. For the platform's exit handler.
void on_exit_request();
