// A game that cannot start, or stopped responding: its error on a dark
// screen until a button is pressed (or a few seconds have passed, save for
// a game opened directly that cannot start); a run that started the game at once ends with a status after it,
// a headless one at once, and a watched folder waits for a change.
#pragma once

#include <string>

extern const char* const CANNOT_START;  // the screen's headings
extern const char* const STOPPED;

// Draws the error screen for the chosen game in the window (nothing without
// one); `footer` says what happens next.
void draw_start_error(const std::string& text, const std::string& footer, const char* heading = CANNOT_START);
// Shows it (saying it on standard error first when `print`) until a button
// (or a few seconds, save for a direct start that failed), then clears the
// screen.
void show_start_error(const std::string& text, const char* heading = CANNOT_START, bool print = true);
// A start that failed: ends a direct start with `status` (in a window, once
// the error screen was read); a watched folder
// shows it until it changes; the menu shows it and goes on.
void report_start_failure(int status, const std::string& text, const char* heading = CANNOT_START,
                          bool print = true);
// The first line of a script error, or a plain "the game's script failed".
std::string first_line(const char* text);
// A script error as the "cannot start" screen shows it: its message, then
// the places of its traceback that are the game's own, one a line (without
// the built-in units' frames and C functions'; standard error has them all).
std::string script_error_screen_text(const char* error);
