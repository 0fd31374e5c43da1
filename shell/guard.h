// The guard: a thread that keeps the player answering whatever a game's
// script does. It takes the exit signals, notices a window closed while a
// script runs, and ends a game whose call never returns.
#pragma once

#include <cstdint>
#include <string>

// How long a host call may run before the guard ends the game. Lua code is
// stopped by the host itself after 5 s; what the guard ends is code that the
// host cannot stop (finalisers, loops inside the C library).
constexpr int64_t GUARD_GIVE_UP_US = 8'000'000;

// Starts the guard thread; `windowed` when there is a window to watch.
void guard_start(bool windowed);

// ---- What the guard asks of the rest of the shell (shell/core.cpp).
// Saves the running game's values, finishes the headless sound file and ends
// the process at once with `status`.
[[noreturn]] void shell_end_now(int status);
// The running game no longer answers: saves its values, says so, and ends the
// process (headless, status 2) or starts the player afresh into its menu.
[[noreturn]] void shell_give_up_on_game();
// What the player says of a game that stopped responding: on standard error,
// and on the screen under the game's name.
// `at`: the line it was running when it was stopped ("main.lua:170"), when
// known ("" when the call was stuck where no script hook reaches).
std::string stopped_responding_text(const std::string& game, const std::string& at = "");
std::string stopped_responding_reason(const std::string& at = "");
